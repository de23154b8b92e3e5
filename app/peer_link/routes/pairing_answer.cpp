#include "peer_link/routes/pairing_answer.h"

#include "foundation/async.h"

namespace gp {

void PairingAnswerChannel::put(bool answer) {
    if (!m_open)
        return;
    m_answer = answer;
    close();
}

void PairingAnswerChannel::close() {
    if (!m_open)
        return;
    m_open = false;
    emit closed();
}

QCoro::Task<bool> waitForPairingAnswer(std::shared_ptr<PairingAnswerChannel> channel,
                                       std::chrono::milliseconds limit,
                                       const TimerFactory& timers) {
    if (channel->isOpen()) {
        std::shared_ptr<OneShotTimer> timer = timers();
        // The time-out closes the channel without an answer: a late answer is then dropped.
        std::weak_ptr<PairingAnswerChannel> weak = channel;
        timer->start(limit, [weak] {
            if (const auto open = weak.lock())
                open->close();
        });
        // The time-out closes the channel from inside the timer's callback: the timer goes once
        // that has returned.
        co_await signalFromEventLoop(channel.get(), &PairingAnswerChannel::closed);
        timer->stop();
    }
    co_return channel->answer().value_or(false);
}

} // namespace gp
