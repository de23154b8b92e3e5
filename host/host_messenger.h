/*
 * Keeps one method handler per channel but any number of event listeners, each under its own
 * subscription number. Method calls and their replies are queued on the event loop, while
 * sendEvent() calls the listeners directly.
 */
#pragma once
// The host's implementation of the channel between host program and app library.

#include "glanceport/engine/messenger.h"

#include <QHash>
#include <QObject>

#include <map>

namespace gp::host {

class HostMessenger : public QObject, public engine::Messenger {
    Q_OBJECT
public:
    using QObject::QObject;

    void invokeMethod(const QString& channel, const QString& method, const QVariant& arguments,
                      engine::MethodReply reply) override;
    void setMethodHandler(const QString& channel, engine::MethodHandler handler) override;

    int listen(const QString& channel, engine::EventListener listener) override;
    void cancelListen(int subscription) override;
    void sendEvent(const QString& channel, const QVariant& event) override;
    int listenerCount(const QString& channel) const override;

private:
    struct Subscription {
        QString channel;
        engine::EventListener listener;
    };
    QHash<QString, engine::MethodHandler> m_handlers;
    // Ordered by number, so listeners get an event in the order they subscribed.
    std::map<int, Subscription> m_subscriptions;
    // Only counts up, so a cancelled number is not handed out again.
    int m_nextSubscription = 1;
};

} // namespace gp::host
