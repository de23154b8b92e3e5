// Awaiting a signal from the event loop: the continuation runs once the emission has returned,
// so it may delete the sender.

#include "foundation/async.h"
#include "support/test_env.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;

namespace {

class Emitter : public QObject {
    Q_OBJECT
public:
    // Touches its own state after the emission: freed memory if a continuation deleted it.
    void fire() {
        emit fired();
        ++emissions;
    }
    int emissions = 0;

signals:
    void fired();
};

QCoro::Task<> awaitThenDrop(std::unique_ptr<Emitter>& owner, int& resumptions) {
    co_await signalFromEventLoop(owner.get(), &Emitter::fired);
    ++resumptions;
    owner.reset();
}

QCoro::Task<> awaitFired(Emitter* emitter, int& resumptions) {
    co_await signalFromEventLoop(emitter, &Emitter::fired);
    ++resumptions;
}

} // namespace

TEST(EventLoopResume, TheContinuationRunsAfterTheEmissionAndMayDeleteTheSender) {
    auto emitter = std::make_unique<Emitter>();
    int resumptions = 0;
    auto task = awaitThenDrop(emitter, resumptions);
    emitter->fire();
    EXPECT_EQ(resumptions, 0) << "resumed inside the emission";
    emitter->fire(); // one emission resumes it once
    EXPECT_EQ(emitter->emissions, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(resumptions, 1);
    EXPECT_FALSE(emitter) << "the continuation deleted its sender";
    EXPECT_TRUE(task.isReady());
}

// A sender destroyed before the signal's turn ends the await with an error, whether it had
// emitted or not: the awaiter neither hangs nor goes on with an object that is gone.
TEST(EventLoopResume, ASenderGoneBeforeTheTurnEndsTheAwaitWithAnError) {
    for (const bool emitted : {false, true}) {
        SCOPED_TRACE(emitted ? "emitted, then destroyed" : "destroyed without emitting");
        auto emitter = std::make_unique<Emitter>();
        int resumptions = 0;
        bool failed = false;
        auto task = [](Emitter* sender, int& resumed, bool& threw) -> QCoro::Task<> {
            try {
                co_await awaitFired(sender, resumed);
            } catch (const SenderGone&) {
                threw = true;
            }
        }(emitter.get(), resumptions, failed);
        if (emitted)
            emitter->fire();
        emitter.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(resumptions, 0);
        EXPECT_TRUE(failed);
        EXPECT_TRUE(task.isReady()) << "the awaiter still waits";
    }
}

TEST(EventLoopResume, AYieldResumesOnALaterTurn) {
    bool resumed = false;
    auto task = [](bool& flag) -> QCoro::Task<> {
        co_await resumeFromEventLoop();
        flag = true;
    }(resumed);
    EXPECT_FALSE(resumed);
    QCoreApplication::processEvents();
    EXPECT_TRUE(resumed);
}

#include "event_loop_resume_test.moc"
