#include "peer_link/sessions/send/capture_and_send.h"

#include "foundation/ids/uuid.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/files/capture_file_name.h"
#include "peer_link/routes/pairing_request_page.h"
#include "peer_link/sessions/send/send_providers.h"

#include <QFile>
#include <QFileInfo>

namespace gp {

namespace {

// Kept out of the coroutine: g++ 12 [string-literals]
void logCaptureProblem(const QString& what, const std::exception& error) {
    Logger::get(QStringLiteral("Capture")).warning(what, QString::fromUtf8(error.what()));
}

} // namespace

Device captureTarget(const FavoriteDevice& requester, const QString& remoteIp) {
    Device target;
    target.ip = remoteIp;
    target.port = requester.port;
    target.fingerprint = requester.fingerprint;
    target.alias = requester.alias;
    target.deviceModel = requester.deviceModel;
    target.deviceType = requester.deviceType;
    return target;
}

QCoro::Task<> captureAndSend(CaptureAndSendServices services, CaptureDto capture,
                             FavoriteDevice requester, QString remoteIp) {
    const Device target = captureTarget(requester, remoteIp);
    const QString pairId = requester.pairId.value_or(QString());
    QString path;
    bool keepFile = false;
    bool failed = false;
    try {
        const SettingsState settings = services.settings();
        const QDateTime taken = services.now();
        // g++ 12 [awaited-temporaries]
        const QString folder = services.storageFolder();
        path = co_await reserveCaptureFile(folder, taken);
        const QString fileName = QFileInfo(path).fileName();

        const std::optional<bool> includeCursor =
            capture.includeCursor ? capture.includeCursor
                                  : std::optional<bool>(settings.includeCursor);
        const int display =
            capture.capturesWindow() ? ScreenCapture::kWindowMode : capture.monitor.value_or(0);

        // The send-back's connections are made while the tool writes the file; the session
        // itself starts once the file is there, since its pre-upload names the file's size.
        services.sendSessions().connectAhead(target);
        const bool captured =
            co_await services.capture().captureScreen(path, includeCursor, display);
        if (!captured) {
            const std::weak_ptr<CaptureNotices> notices =
                services.notices ? services.notices() : std::weak_ptr<CaptureNotices>();
            co_await services.capture().ensureCaptureAccess(notices);
            failed = true;
        } else {
            const DateTime when = DateTime::fromQDateTime(taken).toUtc();
            if (settings.saveRemoteCaptures) {
                GalleryItem item;
                item.id = newRandomId();
                item.fileName = fileName;
                item.timestamp = when;
                item.version = 0;
                try {
                    AddGalleryItemAction add{item};
                    co_await services.gallery().dispatch(add);
                    keepFile = true;
                } catch (const std::exception& error) {
                    // The requester still gets its capture; only the local copy is lost.
                    logCaptureProblem(QStringLiteral("Could not add the capture to the gallery"),
                                      error);
                }
            }

            CrossFile file;
            file.name = fileName;
            file.fileType = fileTypeFromName(fileName);
            file.size = QFileInfo(path).size();
            file.path = path;
            file.timestamp = when;
            const QList<CrossFile> files{file};
            co_await services.sendSessions().startSendSession(files, pairId, capture.captureId,
                                                              target);
        }
    } catch (const std::exception& error) {
        logCaptureProblem(QStringLiteral("Capture for %1 failed").arg(target.alias), error);
        // A requester that was told "OK" waits for its capture: it hears of the failure.
        failed = true;
    }
    if (!path.isEmpty() && !keepFile)
        QFile::remove(path);
    if (failed) {
        try {
            co_await services.sendSessions().sendCaptureFailed(capture.captureId, pairId, target);
        } catch (const std::exception& error) {
            logCaptureProblem(QStringLiteral("Could not report the failed capture"), error);
        }
    }
}

CaptureAndSendServices captureAndSendServices(ProviderContainer& container) {
    ProviderContainer* c = &container;
    CaptureAndSendServices services;
    services.settings = [c] { return c->read<SettingsProvider>().state(); };
    services.storageFolder = [c] { return c->read<PersistenceProvider>().storageFolder(); };
    services.capture = [c]() -> ScreenCapture& { return c->read<ScreenCaptureProvider>(); };
    services.gallery = [c]() -> GalleryNotifier& { return c->read<GalleryProvider>(); };
    services.sendSessions = [c]() -> SendSessions& { return c->read<SendSessionsProvider>(); };
    services.notices = [c]() -> std::weak_ptr<CaptureNotices> {
        return c->read<RootNavigatorProvider>().captureNotices();
    };
    return services;
}

} // namespace gp
