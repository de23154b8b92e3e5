#pragma once
// The answer to an accepted capture request: take the screenshot, keep a copy in the gallery
// when the user wants that, and send it back to the requester; a failed capture is reported
// to the requester instead.

#include "foundation/models/device.h"
#include "foundation/settings/settings_state.h"
#include "gallery/store/gallery_notifier.h"
#include "peer_link/capture/screen_capture.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/sessions/send/send_sessions.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace gp {

// What the step reaches of the running app; tests hand in their own.
struct CaptureAndSendServices {
    std::function<SettingsState()> settings;
    std::function<QString()> storageFolder;
    std::function<ScreenCapture&()> capture;
    std::function<GalleryNotifier&()> gallery;
    std::function<SendSessions&()> sendSessions;
    // The permission notice's place on the screens; empty while they are not mounted.
    std::function<std::weak_ptr<CaptureNotices>()> notices;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// The device a capture is sent back to: the requester's stored record at the address the
// request came from.
Device captureTarget(const FavoriteDevice& requester, const QString& remoteIp);

// Never throws: every failure ends in the requester's notify or the log.
QCoro::Task<> captureAndSend(CaptureAndSendServices services, CaptureDto capture,
                             FavoriteDevice requester, QString remoteIp);

// The services of the running app, each read from the container when used.
CaptureAndSendServices captureAndSendServices(ProviderContainer& container);

} // namespace gp
