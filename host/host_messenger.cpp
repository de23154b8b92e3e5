#include "host_messenger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <memory>

namespace gp::host {

namespace {

// Makes sure a reply runs once, later on the main thread, and that a handler which drops its
// reply unanswered still answers the caller.
class ReplyOnce {
public:
    explicit ReplyOnce(engine::MethodReply reply) : m_reply(std::move(reply)) {}
    ~ReplyOnce() {
        if (m_reply)
            post(engine::MethodResult::error(QStringLiteral("no_reply"),
                                             QStringLiteral("The host did not answer")));
    }
    void answer(engine::MethodResult result) {
        if (m_reply)
            post(std::move(result));
    }

private:
    void post(engine::MethodResult result) {
        auto reply = std::move(m_reply);
        m_reply = nullptr;
        QMetaObject::invokeMethod(
            qApp, [reply = std::move(reply), result = std::move(result)]() { reply(result); },
            Qt::QueuedConnection);
    }
    engine::MethodReply m_reply;
};

} // namespace

void HostMessenger::invokeMethod(const QString& channel, const QString& method,
                                 const QVariant& arguments, engine::MethodReply reply) {
    auto once = std::make_shared<ReplyOnce>(std::move(reply));
    const auto handler = m_handlers.value(channel);
    if (!handler) {
        once->answer(engine::MethodResult::notImplemented());
        return;
    }
    // The handler runs on a later turn too, so no call ever completes inside its caller.
    QMetaObject::invokeMethod(
        this,
        [handler, method, arguments, once]() mutable {
            handler(method, arguments,
                    [once](engine::MethodResult result) { once->answer(std::move(result)); });
        },
        Qt::QueuedConnection);
}

void HostMessenger::setMethodHandler(const QString& channel, engine::MethodHandler handler) {
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

int HostMessenger::listen(const QString& channel, engine::EventListener listener) {
    const int id = m_nextSubscription++;
    m_subscriptions.emplace(id, Subscription{channel, std::move(listener)});
    return id;
}

void HostMessenger::cancelListen(int subscription) {
    m_subscriptions.erase(subscription);
}

void HostMessenger::sendEvent(const QString& channel, const QVariant& event) {
    // Copy first: a listener may subscribe or cancel while the event is delivered.
    std::vector<engine::EventListener> listeners;
    for (const auto& [id, s] : m_subscriptions)
        if (s.channel == channel)
            listeners.push_back(s.listener);
    for (const auto& l : listeners)
        l(event);
}

int HostMessenger::listenerCount(const QString& channel) const {
    int n = 0;
    for (const auto& [id, s] : m_subscriptions)
        if (s.channel == channel)
            ++n;
    return n;
}

} // namespace gp::host
