#pragma once
// The captures this device asked for and still waits for: each ends when its upload or its
// failure notify arrives, or, when neither comes in time, with the capture-failed notice, so a
// desktop that cannot reach this device never leaves the user waiting in silence.

#include "foundation/logging/network_log.h"
#include "foundation/providers/provider_container.h"
#include "foundation/timing/one_shot_timer.h"
#include "peer_link/requests/peer_request_ui.h"

#include <QString>

#include <chrono>
#include <list>
#include <memory>
#include <vector>

namespace gp {

class PendingCaptures {
public:
    // Long enough for a 4K capture on a slow desktop: its tool may take 30 s before the desktop
    // gives up and says so, and a large upload takes a while to start on a slow network.
    static constexpr std::chrono::seconds kAnswerBound{90};

    struct Dependencies {
        // How long an accepted capture is awaited.
        std::chrono::milliseconds answerBound = kAnswerBound;
        TimerFactory timers = systemTimerFactory();
        std::shared_ptr<PeerRequestUi> ui = std::make_shared<UnmountedPeerRequestUi>();
        NetworkLogNotifier* networkLog = nullptr;
    };

    explicit PendingCaptures(Dependencies dependencies);
    ~PendingCaptures();
    PendingCaptures(const PendingCaptures&) = delete;
    PendingCaptures& operator=(const PendingCaptures&) = delete;

    // The desktop accepted capture `captureId`. `recordId` is the id of this device's record of
    // the desktop, which the desktop presents as its pairing id; `displayName` names it in the
    // notice, `alias` in the log.
    void expect(const QString& captureId, const QString& recordId, const QString& displayName,
                const QString& alias);
    // The desktop's failure notify for `captureId` arrived. Answers whether its notice is still
    // to be shown: false when this capture already ended in the notice, its bound having passed.
    bool failureArrived(const QString& recordId, const QString& captureId);
    // A pre-upload of the desktop arrived: its oldest capture is on its way. (The pre-upload
    // names no capture; the desktop sends its captures in the order they were asked for.)
    void uploadArrived(const QString& recordId);

    // Whether a capture asked of that desktop is still awaited.
    bool awaits(const QString& recordId) const;

    int count() const { return int(m_pending.size()); }

private:
    struct Pending {
        QString captureId;
        QString recordId;
        QString displayName;
        QString alias;
        std::unique_ptr<OneShotTimer> timer;
    };
    void giveUp(const QString& captureId);

    Dependencies m_deps;
    std::list<Pending> m_pending; // in the order they were asked for
    // Captures that ended in the notice at their bound, newest last: a failure notify that
    // comes later has been told already. Only the latest few are kept; a notify later than
    // those shows the notice again, which is the lesser harm.
    static constexpr std::size_t kGivenUpKept = 32;
    std::list<std::pair<QString, QString>> m_givenUp; // record id, capture id
    std::vector<std::unique_ptr<OneShotTimer>> m_retired;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// How long the app awaits an accepted capture: kAnswerBound. A test's whole instance sets a
// shorter one in its container, so that a bound can be seen passing without its whole wait.
struct CaptureAnswerBoundProvider {
    using Value = std::chrono::milliseconds;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<Value>(PendingCaptures::kAnswerBound);
    }
};

struct PendingCapturesProvider {
    using Value = PendingCaptures;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
