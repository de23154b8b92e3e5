#pragma once
// Sharing files with other applications. This desktop has no system share sheet, so the app
// offers its own: the screens ask a ShareSheet, the app's is the desktop menu, tests give a fake.

#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>
#include <QRectF>
#include <QStringList>

class QWindow;

namespace gp {

// copied: the files went to the clipboard (the user is told so); success: they were handed on
// otherwise.
enum class ShareOutcome { success, copied, dismissed };

class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // Offers the files (local paths) to the user, anchored at `anchor` in the coordinates of
    // `window` (the button that asked; without a window, at the pointer). Yields success or
    // copied when the files were handed on and dismissed when the user closed the offer
    // without a choice;
    // fails with an AppError carrying the text for the user.
    virtual QCoro::Task<ShareOutcome> share(QStringList paths, QRectF anchor, QWindow* window) = 0;
};

// The app's share sheet: the desktop menu.
struct ShareSheetProvider {
    using Value = ShareSheet;
    static std::shared_ptr<Value> create(ProviderContainer&);
};

} // namespace gp
