#pragma once
// The desktop's share sheet: a menu at the anchor with "Copy", which puts the files on the
// clipboard as file URIs (the form file managers paste), and "Open", which opens each file in
// the desktop's default application.

#include "screens/share/share_sheet.h"

#include <QMimeData>

#include <functional>

namespace gp {

class DesktopShareSheet : public ShareSheet {
public:
    // Opens one file and yields the opener's exit status (the system opener by default).
    using Opener = std::function<QCoro::Task<int>(QString path)>;

    explicit DesktopShareSheet(Opener opener = {});

    QCoro::Task<ShareOutcome> share(QStringList paths, QRectF anchor, QWindow* window) override;

    // What "Copy" puts on the clipboard: the files as "text/uri-list" and as the copied-files
    // list GNOME's and KDE's file managers paste.
    static QMimeData* clipboardData(const QStringList& paths);

    // The menu's object name, for tests that drive it.
    static constexpr const char* kMenuName = "shareMenu";

private:
    Opener m_opener;
};

} // namespace gp
