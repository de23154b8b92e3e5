#pragma once
// The client side of pairing and capture requests: asks peers to pair, and asks paired
// desktops for a screenshot.

#include "foundation/logging/network_log.h"
#include "foundation/providers/notifier.h"
#include "foundation/timing/one_shot_timer.h"
#include "peer_link/client/http_client.h"
#include "peer_link/nearby/nearby_collaborators.h"
#include "peer_link/requests/paired_device_store.h"
#include "peer_link/requests/peer_request_ui.h"
#include "peer_link/requests/pending_captures.h"

#include <functional>

namespace gp {

class SendNotifier : public NotifierBase {
public:
    struct Dependencies {
        std::shared_ptr<HttpClient> longClient;
        std::shared_ptr<FingerprintRegistry> registry;
        std::shared_ptr<PairedDeviceStore> favorites;
        std::function<Device()> ownDevice; // this device as peers see it
        DeviceRecheck* nearby = nullptr;
        std::shared_ptr<PeerRequestUi> ui = std::make_shared<UnmountedPeerRequestUi>();
        NetworkLogNotifier* networkLog = nullptr;
        std::function<bool()> includeCursor = [] { return true; }; // the current setting
        TimerFactory timers = systemTimerFactory();
        // The captures that desktops accepted and whose screenshot or failure is awaited.
        std::shared_ptr<PendingCaptures> pendingCaptures;
    };

    // After a 401 to a capture request, pairing starts this long after the notice.
    static constexpr std::chrono::seconds kPairAfterNotPaired{2};

    explicit SendNotifier(Dependencies dependencies);

    // Asks the peer to pair, after a confirmation when `confirm` is set and the UI is there,
    // and shows the outcome. HTTP failures end in notices and the network log, never here.
    QCoro::Task<> sendPairRequest(Device device, bool confirm = true);

    // Asks the desktop for a screenshot (captureMode 1: its front window, 0: a display); the
    // screenshot, or a failure notify, arrives later from the desktop; when neither comes in
    // time, the capture-failed notice says so. Without a record that holds a pairing id this
    // pairs instead. HTTP failures end in notices and the network log.
    QCoro::Task<> requestCapture(int captureMode, std::optional<FavoriteDevice> record,
                                 std::optional<int> monitor, Device device);

private:
    void log(const QString& line);
    QCoro::Task<> showCaptureFailure(HttpError error, QString name, Device device);

    Dependencies m_deps;
};

} // namespace gp
