#include "peer_link/routes/pairing_answer.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QTimer>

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
        co_await qCoro(channel.get(), &PairingAnswerChannel::closed);
        timer->stop();
        // This may run inside the timer's own callback: it goes once that has returned.
        QTimer::singleShot(0, QCoreApplication::instance(), [timer] {});
    }
    co_return channel->answer().value_or(false);
}

} // namespace gp
