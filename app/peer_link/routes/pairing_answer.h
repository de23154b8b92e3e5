#pragma once
// The one-shot channel through which the approval page answers a pairing request.

#include "foundation/timing/one_shot_timer.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace gp {

// Open until the first answer, a time-out or close(); only the first answer counts.
class PairingAnswerChannel : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }
    // The answer that closed the channel, if one did.
    std::optional<bool> answer() const { return m_answer; }

    // Puts the answer and closes the channel; does nothing once it is closed.
    void put(bool answer);
    void close();

signals:
    void closed();

private:
    bool m_open = true;
    std::optional<bool> m_answer;
};

// How long a pairing request waits for the user's answer; the approval page closes then. The
// requester gives up a little later (kPairRequestLimit), so the answer still reaches it.
inline constexpr std::chrono::seconds kPairingAnswerLimit{25};
inline constexpr std::chrono::seconds kPairRequestLimit{30};
// After a refusal, further requests of that device are refused at once for this long: a
// device that asks again and again would otherwise keep the page up.
inline constexpr std::chrono::seconds kPairingHoldBack{60};

// The first answer in the channel, waiting at most `limit`; no answer counts as false.
QCoro::Task<bool> waitForPairingAnswer(std::shared_ptr<PairingAnswerChannel> channel,
                                       std::chrono::milliseconds limit, const TimerFactory& timers);

} // namespace gp
