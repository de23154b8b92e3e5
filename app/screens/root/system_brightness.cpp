/*
 * Keeps the native window's brightness in step with the scheme the root view's theme is heading
 * for, rather than the one on screen mid-animation. One handler listens to two of the model's
 * signals and is also run once directly. It remembers the last brightness it tried, so the window
 * is touched only when that target changes.
 */
#include "screens/root/system_brightness.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "foundation/window/window_brightness.h"
#include "screens/root/root_view_model.h"

#include <optional>

namespace gp {

void syncSystemBrightness(const RootViewModel& root, MainWindow& window) {
    applyBrightness(window, root.targetColors().brightness);
}

void followThemeBrightness(RootViewModel& root, std::shared_ptr<MainWindow> window) {
    if (!window)
        return;
    // The colours change on every frame of the theme's animation; the title bar only when the
    // brightness they end on does.
    auto applied = std::make_shared<std::optional<Brightness>>();
    const auto follow = [&root, window, applied] {
        const Brightness target = root.targetColors().brightness;
        if (*applied == target)
            return;
        *applied = target;
        try {
            syncSystemBrightness(root, *window);
        } catch (const std::exception& e) {
            Logger::get(QStringLiteral("WindowWatcher"))
                .warning(QStringLiteral("Failed to update window brightness"), errorText(e));
        }
    };
    QObject::connect(&root, &RootViewModel::colorsChanged, &root, follow);
    QObject::connect(&root, &RootViewModel::themeRebuilt, &root, follow);
    follow();
}

} // namespace gp
