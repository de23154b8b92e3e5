#include "foundation/host/host_channel.h"

namespace gp {

namespace {
// The messenger answers later, never inside invokeMethod, so resuming from the reply is safe.
struct ReplyAwaiter {
    engine::Messenger* messenger;
    QString channel;
    QString method;
    QVariant arguments;
    MethodResult result;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        messenger->invokeMethod(channel, method, arguments, [this, handle](MethodResult r) {
            result = std::move(r);
            handle.resume();
        });
    }
    MethodResult await_resume() { return std::move(result); }
};
} // namespace

QCoro::Task<MethodResult> HostChannel::invoke(QString method, QVariant arguments) const {
    if (!m_messenger)
        co_return MethodResult::notImplemented();
    // A named awaiter: g++ 12 [awaited-temporaries]
    ReplyAwaiter awaiter{m_messenger, m_channel, std::move(method), std::move(arguments), {}};
    MethodResult result = co_await awaiter;
    co_return result;
}

QCoro::Task<MethodResult> HostChannel::invoke(QString method) const {
    return invoke(std::move(method), QVariant());
}

} // namespace gp
