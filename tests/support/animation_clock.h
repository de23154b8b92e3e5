#pragma once
// Animation time that moves only when a test says so: while it lives, every Qt animation (QML's
// and QVariantAnimation alike) sees the time that advance() sets, so a test can look at a
// 700 ms animation half way through on a machine of any load.

#include <QAnimationDriver>
#include <QCoreApplication>

#include <chrono>

namespace gp::test {

class AnimationClock : public QAnimationDriver {
public:
    AnimationClock() { install(); }
    ~AnimationClock() override { uninstall(); }

    // Moves the animations forward in steps of one frame.
    void advance(std::chrono::milliseconds by) {
        const qint64 end = m_elapsed + by.count();
        // Animations started since the last frame begin now, not a frame later.
        QCoreApplication::processEvents();
        while (m_elapsed < end) {
            m_elapsed = std::min(end, m_elapsed + kFrameMillis);
            advanceAnimation();
            // Bindings and queued reactions of this frame run before the next.
            QCoreApplication::processEvents();
        }
    }
    // Since the animations last started running, as the animation timer counts.
    qint64 elapsed() const override { return m_elapsed - m_startedAt; }

private:
    static constexpr qint64 kFrameMillis = 16;
    // The frames come from advance() alone.
    void advance() override {}
    void start() override {
        m_startedAt = m_elapsed;
        QAnimationDriver::start();
    }
    qint64 m_elapsed = 0;
    qint64 m_startedAt = 0;
};

} // namespace gp::test
