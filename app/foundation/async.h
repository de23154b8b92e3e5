#pragma once
// Helpers for tasks on the UI thread's event loop.
//
// The rule for every coroutine that awaits a Qt signal: a continuation that may destroy the
// sender, or whatever owns the sender, never runs inside the sender's signal. A coroutine resumed
// straight from an emission runs on the emitter's stack; when it then drops the last reference
// to a client, a manager or a reply, the emitter returns into freed memory (QNetworkReply::abort
// emits finished before it returns, for one). Await such signals with `signalFromEventLoop`
// (or `finishedFromEventLoop` for a reply), which resumes from the event loop after the emission
// has returned, and hold QObjects that others may still be emitting from with `DeleteLater`.

#include "foundation/app_error.h"

#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>

namespace gp {

// Runs a task that nobody awaits. An exception that escapes it is logged at WARNING under
// `loggerName` with `what` as the message, instead of being lost.
void runDetached(QCoro::Task<> task, QString what, QString loggerName = QStringLiteral("Init"));

// Waits the given time on the event loop.
QCoro::Task<> delayMillis(int milliseconds);

// Deletes a QObject from the event loop, for unique_ptr and shared_ptr alike: a signal of the
// object, or of one of its children, may be on the stack when the last owner lets go.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

template <class T> using LaterDeleted = std::unique_ptr<T, DeleteLater>;

// A shared_ptr to a new QObject that is deleted from the event loop.
template <class T, class... Args> std::shared_ptr<T> makeLaterDeleted(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), DeleteLater{});
}

// Resumes `handle` on a later turn of the event loop; dropped if `context` is destroyed first.
void queueResumption(QObject* context, std::coroutine_handle<> handle);

// Runs the task that `start` makes on a later turn of the event loop, detached as by
// runDetached: work that must begin only once the current handler (a route's reply) is done.
void runDetachedFromEventLoop(std::function<QCoro::Task<>()> start, QString what,
                              QString loggerName);

// What an await on a signal throws when its sender was destroyed before the signal's turn.
class SenderGone : public AppError {
public:
    SenderGone()
        : AppError(QStringLiteral("The awaited object was destroyed before it signalled")) {}
};

namespace detail {
// The resumption is queued on a context object of the awaiter's own: when the awaiting coroutine
// is destroyed before its turn comes, the context goes with it and the queued call is dropped.
class EventLoopAwaiterBase {
public:
    bool await_ready() const noexcept { return false; }
    void await_resume() const noexcept {}

protected:
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};

class ResumeFromEventLoop : public EventLoopAwaiterBase {
public:
    void await_suspend(std::coroutine_handle<> awaiting) {
        queueResumption(m_context.get(), awaiting);
    }
};

// The await ends in one of two ways, whichever comes first: the signal's queued delivery, or
// the sender's destruction. A sender that is gone by the turn of the resumption (destroyed
// before it emitted, or after it emitted but before the turn came) ends the await with
// SenderGone, so that the awaiting coroutine neither hangs for ever nor goes on with an object
// that no longer exists.
template <class Sender, class Signal> class SignalFromEventLoop : public EventLoopAwaiterBase {
public:
    SignalFromEventLoop(Sender* sender, Signal signal)
        : m_sender(sender), m_signal(signal), m_guard(sender) {}
    void await_suspend(std::coroutine_handle<> awaiting) {
        m_awaiting = awaiting;
        QObject::connect(
            m_sender, m_signal, m_context.get(), [this] { finish(); },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        QObject::connect(
            m_sender, &QObject::destroyed, m_context.get(), [this] { finish(); },
            Qt::QueuedConnection);
    }
    void await_resume() const {
        if (m_gone)
            throw SenderGone();
    }

private:
    // Runs from the event loop; the resumption may destroy this awaiter with its frame, so
    // nothing of it is touched after the resume.
    void finish() {
        if (m_finished)
            return;
        m_finished = true;
        m_gone = m_guard.isNull();
        m_awaiting.resume();
    }

    Sender* m_sender;
    Signal m_signal;
    QPointer<QObject> m_guard;
    std::coroutine_handle<> m_awaiting;
    bool m_finished = false;
    bool m_gone = false;
};
} // namespace detail

// Resumes the awaiting coroutine on a later turn of the event loop.
inline detail::ResumeFromEventLoop resumeFromEventLoop() {
    return {};
}

// Resumes the awaiting coroutine from the event loop after the next emission of `signal` (its
// arguments are not passed on). A sender destroyed before that turn ends the await with
// SenderGone instead.
template <class Sender, class Signal>
detail::SignalFromEventLoop<Sender, Signal> signalFromEventLoop(Sender* sender, Signal signal) {
    return {sender, signal};
}

// Waits until the reply has finished, resuming from the event loop in every case.
QCoro::Task<> finishedFromEventLoop(QNetworkReply* reply);

} // namespace gp
