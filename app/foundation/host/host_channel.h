#pragma once
// The app's side of the host channel: a method call awaited as a task.

#include "glanceport/engine/messenger.h"

#include <QCoro/QCoroTask>

#include <coroutine>

namespace gp {

using engine::MethodResult;

class HostChannel {
public:
    explicit HostChannel(engine::Messenger* messenger,
                         QString channel = QString::fromLatin1(engine::kHostChannel))
        : m_messenger(messenger), m_channel(std::move(channel)) {}

    // Answered exactly once by the host; a missing messenger answers "not implemented".
    QCoro::Task<MethodResult> invoke(QString method, QVariant arguments) const;
    // Without arguments. g++ 12 [default-arguments]
    QCoro::Task<MethodResult> invoke(QString method) const;

    engine::Messenger* messenger() const { return m_messenger; }

private:
    engine::Messenger* m_messenger;
    QString m_channel;
};

} // namespace gp
