#pragma once
// A capture of this machine from its card: the window steps aside, the screenshot goes into
// the gallery, and the user sees it (a notice with "Show", or the viewer at once).

#include "foundation/providers/provider_container.h"
#include "foundation/settings/settings_state.h"
#include "foundation/window/main_window.h"
#include "gallery/store/gallery_item.h"
#include "gallery/store/gallery_notifier.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

namespace gp {

// What the capture reaches of the running app; tests hand in their own.
struct CaptureThisDeviceServices {
    // Whether capturing is allowed (asking the system, with its notice when refused).
    std::function<QCoro::Task<bool>()> ensureAccess;
    // Captures into the path: a display (0-based) or, with -1, the front window.
    std::function<QCoro::Task<bool>(QString path, bool includeCursor, int display)> captureScreen;
    std::function<MainWindow&()> window;
    std::function<QCoro::Task<>(std::chrono::milliseconds)> delay;
    std::function<SettingsState()> settings;
    std::function<QString()> storageFolder;
    std::function<GalleryNotifier&()> gallery;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The screens: each does nothing while they are not mounted.
    std::function<void(QString message)> showError;
    std::function<void(QString text, QString action, std::function<void()> onAction)> showInfo;
    std::function<void(QList<GalleryItem> items, QString sourceId, int index)> openImageViewer;
    // Texts of the current translations.
    std::function<QString()> failedText;
    std::function<std::pair<QString, QString>()> addedTexts;
};

// How long the hidden window gets to leave the screen before the capture.
inline constexpr std::chrono::milliseconds kHideWindowDelay{500};

// A capture of this machine that is in the gallery and not in the trash.
bool isOwnLiveItem(const GalleryItem& item);

// Captures this machine: the front window in window mode, else `display` (0 when none). The
// follow-up (notice or viewer) runs only while `mounted` answers true; the gallery item is
// added regardless. Never throws: a failure of the capture tool is logged.
QCoro::Task<> captureThisDevice(CaptureThisDeviceServices services, bool windowMode,
                                std::optional<int> display, std::function<bool()> mounted);

// The services of the running app, each read from the container when used.
CaptureThisDeviceServices captureThisDeviceServices(ProviderContainer& container);

} // namespace gp
