#pragma once
// Helpers for tasks on the UI thread's event loop.

#include <QCoro/QCoroTask>
#include <QString>

namespace gp {

// Runs a task that nobody awaits. An exception that escapes it is logged at WARNING under
// `loggerName` with `what` as the message, instead of being lost.
void runDetached(QCoro::Task<> task, QString what, QString loggerName = QStringLiteral("Init"));

// Waits the given time on the event loop.
QCoro::Task<> delayMillis(int milliseconds);

} // namespace gp
