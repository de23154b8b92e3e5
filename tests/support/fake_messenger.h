/*
 * Lets code that calls out through a messenger run in a test with no host behind it. A test fills
 * the answers first, the code under test calls invokeMethod, and the reply arrives once the event
 * loop turns. Events go the other way: sendEvent runs the channel's listeners directly, before it
 * returns.
 */
#pragma once
// A messenger with canned answers per method, answering later on the event loop as the host
// does, and recording every call.

#include "glanceport/engine/messenger.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QStringList>

#include <map>

namespace gp::test {

class FakeMessenger : public engine::Messenger {
public:
    // Methods without an answer are answered as not implemented.
    QHash<QString, engine::MethodResult> answers;
    QStringList calls;
    // Runs parallel to `calls`: the arguments at an index belong to the method name at that index.
    QList<QVariant> callArguments;

    void answer(const QString& method, QVariant value) {
        answers.insert(method, engine::MethodResult::success(std::move(value)));
    }
    void fail(const QString& method) {
        answers.insert(method, engine::MethodResult::error("failed", "call failed"));
    }

    void invokeMethod(const QString&, const QString& method, const QVariant& arguments,
                      engine::MethodReply reply) override {
        calls << method;
        callArguments << arguments;
        // The answer is looked up now, not when the reply runs, so changing it afterwards leaves a
        // pending reply as it was. The channel plays no part: methods of the same name on two
        // channels share one answer.
        auto result = answers.value(method, engine::MethodResult::notImplemented());
        QMetaObject::invokeMethod(
            qApp, [reply = std::move(reply), result]() { reply(result); }, Qt::QueuedConnection);
    }
    void setMethodHandler(const QString&, engine::MethodHandler) override {}
    int listen(const QString& channel, engine::EventListener listener) override {
        m_listeners.emplace(m_next, std::make_pair(channel, std::move(listener)));
        return m_next++;
    }
    void cancelListen(int subscription) override { m_listeners.erase(subscription); }
    void sendEvent(const QString& channel, const QVariant& event) override {
        for (const auto& [id, entry] : m_listeners)
            if (entry.first == channel)
                entry.second(event);
    }
    int listenerCount(const QString& channel) const override {
        int n = 0;
        for (const auto& [id, entry] : m_listeners)
            n += entry.first == channel ? 1 : 0;
        return n;
    }

private:
    std::map<int, std::pair<QString, engine::EventListener>> m_listeners;
    int m_next = 1;
};

} // namespace gp::test
