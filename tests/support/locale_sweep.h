#pragma once
// Finds labels that do not fit a shown view: a Text or Label (a control's own label included)
// that elides, or whose laid-out text is wider than the item. A sweep lays the view out in
// every locale at two window widths, in the one process, and names each cut label with the
// locale, the width, where it sits and its text. And what a person checks in a mirrored view:
// where a control stands, whether its icon turned.

#include "foundation/i18n/app_locale.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <functional>
#include <vector>

namespace gp::test {

class ViewHarness;

// The cut labels under `root` as it is laid out now (visible ones only), each as
// "<where> \"<text>\" needs <wanted> px of <given>"; `where` is the objectNames of the label's
// named ancestors.
QStringList cutLabels(QQuickItem* root);

// The window widths of a sweep: a phone's and a desktop's.
inline const std::vector<int> kSweepWidths{390, 1000};

struct LabelSweep {
    QQuickWindow* window = nullptr;
    std::function<void(AppLocale)> setLocale;
    // After the window took a width: the view fits itself to it (none: it follows by itself).
    std::function<void()> resized;
    // Before each check, once the locale and width are in place (opens a popup, ...).
    std::function<void()> prepare;
    std::vector<int> widths = kSweepWidths;
};

// Every locale at every width; one line "<locale> <width> px: <cut label>" per cut label. The
// window keeps its height; it ends at its old size, in the locale it had (en when it had none).
QStringList sweepLabels(const LabelSweep& sweep, AppLocale restore = AppLocale::en);
// The same for the harness's view, sized to the window at each width, in the harness's locale
// and the app's own (which some view models read).
QStringList sweepLabels(ViewHarness& view, std::function<void()> prepare = {},
                        std::vector<int> widths = kSweepWidths);

// The horizontal centre of an item in the window.
qreal centreX(const QQuickItem* item);
// Whether the icon of a control (the first item inside it with a "mirrored" property, the kit's
// Icon) is drawn mirrored; false when it has none.
bool iconMirrored(const QQuickItem* control);

} // namespace gp::test
