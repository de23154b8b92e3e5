/*
 * Hides the app window if it is visible, captures the screen into a reserved file, brings the
 * window back and only then reports the outcome. A capture that succeeds becomes a gallery item
 * before anything is shown, so it is kept even when the tab has gone meanwhile. The coroutine
 * reaches the app only through the services it is handed; the factory at the end builds them from
 * the container, which must outlive them and their copies.
 */
#include "screens/capture/capture_this_device.h"

#include "foundation/async.h"
#include "foundation/files/capture_file_name.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/ids/uuid.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/settings/settings_notifier.h"
#include "peer_link/capture/screen_capture.h"
#include "peer_link/routes/pairing_request_page.h"
#include "peer_link/sessions/receive/receive_session_services.h"
#include "screens/capture/device_cards.h"
#include "texts/translations.h"

#include <QFile>
#include <QFileInfo>

namespace gp {

namespace {

// Kept out of the coroutine: g++ 12 [string-literals]
void logFailure(const std::exception& error) {
    Logger::get(QStringLiteral("Capture"))
        .warning(QStringLiteral("The capture of this device failed"), errorText(error));
}

// Keeps the gallery's order, so index 0 in the viewer is the first own item of the gallery's
// state.
QList<GalleryItem> ownLiveItems(const QList<GalleryItem>& items) {
    QList<GalleryItem> own;
    for (const auto& item : items)
        if (isOwnLiveItem(item))
            own << item;
    return own;
}

// The gallery is read at the moment of the call: a notice pressed later shows the items as they
// are then, without one trashed in between.
void openOwnItems(const CaptureThisDeviceServices& services) {
    services.openImageViewer(ownLiveItems(services.gallery().state()),
                             QString::fromLatin1(kThisDeviceFingerprint), 0);
}

} // namespace

// An item without a fingerprint counts as this machine's own. The item built in captureThisDevice
// sets neither field, which is how it gets into the viewer's list.
bool isOwnLiveItem(const GalleryItem& item) {
    return !item.fingerprint && !item.whenDeleted;
}

QCoro::Task<> captureThisDevice(CaptureThisDeviceServices services, bool windowMode,
                                std::optional<int> display, std::function<bool()> mounted) {
    auto access = services.ensureAccess();
    if (!co_await std::move(access))
        co_return;

    MainWindow& window = services.window();
    // These outlive the try block because C++ allows no co_await inside a catch handler: the
    // handler only notes the failure, and the awaited restoring of the window follows after it.
    bool hidden = false;
    QString path;
    bool captured = false;
    bool failedWithError = false;
    // Read once, before the window hides and the 500 ms pass, so that the file name and the
    // gallery timestamp come from the same instant.
    const QDateTime taken = services.now();
    try {
        if (window.isVisible()) {
            auto hide = hideWindowFromTaskbar(window);
            co_await std::move(hide);
            // Tells the code after the catch to bring the window back, also when the capture
            // throws. A window that was not visible at the start skips the wait and stays as it
            // was.
            hidden = true;
            auto settle = services.delay(kHideWindowDelay);
            co_await std::move(settle);
        }
        // g++ 12 [awaited-temporaries]
        const QString folder = services.storageFolder();
        auto reserve = reserveCaptureFile(folder, taken);
        path = co_await std::move(reserve);
        const bool includeCursor = services.settings().includeCursor;
        // Window mode wins over a chosen display: with windowMode true and display 1 the front
        // window is taken; with windowMode false and no display, display 0.
        auto capture = services.captureScreen(
            path, includeCursor, windowMode ? ScreenCapture::kWindowMode : display.value_or(0));
        captured = co_await std::move(capture);
    } catch (const std::exception& error) {
        logFailure(error);
        failedWithError = true;
    }
    // Comes before every return below, so that a notice or the viewer finds the window on screen
    // again.
    if (hidden) {
        // Has its own handler so that a failure to show the window is only logged and a finished
        // screenshot still reaches the gallery.
        try {
            auto show = showAppWindow(window);
            co_await std::move(show);
        } catch (const std::exception& error) {
            logFailure(error);
        }
    }
    if (failedWithError) {
        // The path is still empty when the folder lookup or the reservation itself threw; then
        // there is nothing to remove.
        if (!path.isEmpty())
            QFile::remove(path);
        co_return;
    }
    if (!captured) {
        if (mounted())
            services.showError(services.failedText());
        co_return;
    }

    GalleryItem item;
    item.id = newRandomId();
    item.fileName = QFileInfo(path).fileName();
    item.timestamp = DateTime::fromQDateTime(taken).toUtc();
    item.version = 0;
    try {
        // Dispatched before the tab is asked about, and awaited, so the viewer opened below reads
        // a gallery that has already handled the new item.
        AddGalleryItemAction add{item};
        co_await services.gallery().dispatch(std::move(add));
    } catch (const std::exception& error) {
        logFailure(error);
        co_return;
    }
    if (!mounted())
        co_return;
    if (services.settings().previewCaptures) {
        openOwnItems(services);
        co_return;
    }
    const auto [text, action] = services.addedTexts();
    // The lambda holds its own copy of the services, since the button may be pressed long after
    // this coroutine has ended.
    services.showInfo(text, action, [services] { openOwnItems(services); });
}

CaptureThisDeviceServices captureThisDeviceServices(ProviderContainer& container) {
    ProviderContainer* c = &container;
    CaptureThisDeviceServices services;
    services.ensureAccess = [c]() -> QCoro::Task<bool> {
        // The shared pointer lives in the coroutine's frame and keeps the capture object alive
        // until the await is over. The notices are passed weakly, so waiting for the system's
        // answer does not keep them alive.
        auto capture = c->readShared<ScreenCaptureProvider>();
        const std::weak_ptr<CaptureNotices> notices =
            c->read<RootNavigatorProvider>().captureNotices();
        co_return co_await capture->ensureCaptureAccess(notices);
    };
    services.captureScreen = [c](QString path, bool cursor, int display) -> QCoro::Task<bool> {
        auto capture = c->readShared<ScreenCaptureProvider>();
        co_return co_await capture->captureScreen(std::move(path), cursor, display);
    };
    services.window = [c]() -> MainWindow& { return c->read<MainWindowProvider>(); };
    services.delay = [](std::chrono::milliseconds wait) { return delayMillis(int(wait.count())); };
    services.settings = [c] { return c->read<SettingsProvider>().state(); };
    services.storageFolder = [c] { return c->read<PersistenceProvider>().storageFolder(); };
    services.gallery = [c]() -> GalleryNotifier& { return c->read<GalleryProvider>(); };
    services.showError = [c](QString message) {
        if (const auto notice = c->read<RootNavigatorProvider>().errorNotice())
            notice->showErrorSnackBar(message);
    };
    services.showInfo = [c](QString text, QString action, std::function<void()> onAction) {
        c->read<ReceiveScreensProvider>().showInfoSnackBar(std::move(text), std::move(action),
                                                           std::move(onAction));
    };
    services.openImageViewer = [c](QList<GalleryItem> items, QString sourceId, int index) {
        c->read<ReceiveScreensProvider>().openImageViewer(std::move(items), std::move(sourceId),
                                                          index);
    };
    services.failedText = [] {
        const auto texts = currentTranslations();
        return texts->captureErrors().captureFailed(texts->devicesTab().deviceTypes().value(6));
    };
    services.addedTexts = [] {
        const auto texts = currentTranslations();
        return std::make_pair(texts->notices().screenshotAdded(), texts->notices().show());
    };
    return services;
}

} // namespace gp
