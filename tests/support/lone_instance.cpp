#include "support/lone_instance.h"

#include <QFile>
#include <QTest>

#include <csignal>

namespace gp::test {

namespace {
// Whether the process catches SIGTERM yet: on a busy machine the start can take a while, and a
// signal before the handler exists would end it the default way.
bool catchesSigterm(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1));
    return false;
}
} // namespace

QProcessEnvironment LoneInstance::defaultEnvironment(const TemporaryHome& home) {
    auto env = home.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromUtf8(unreachableBusAddress()));
    return env;
}

LoneInstance::LoneInstance(QProcessEnvironment environment) {
    m_process.setProcessEnvironment(std::move(environment));
}

LoneInstance::~LoneInstance() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool LoneInstance::start(const QStringList& arguments) {
    m_process.start(binDir() + "/glanceport", arguments);
    return m_process.waitForStarted(5000);
}

void LoneInstance::collect() {
    m_output += m_process.readAllStandardOutput();
    m_errors += m_process.readAllStandardError();
}

bool LoneInstance::waitForOutput(const QByteArray& text, std::chrono::milliseconds bound) {
    const bool ended = QTest::qWaitFor(
        [&] {
            collect();
            return m_output.contains(text) || m_process.state() != QProcess::Running;
        },
        int(bound.count()));
    collect();
    return ended && m_output.contains(text);
}

bool LoneInstance::stop(std::chrono::milliseconds bound) {
    if (m_process.state() == QProcess::NotRunning)
        return true;
    const qint64 pid = m_process.processId();
    if (!QTest::qWaitFor([&] { return catchesSigterm(pid); }, int(bound.count())))
        return false;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    const bool ended = m_process.waitForFinished(int(bound.count()));
    collect();
    return ended;
}

const QByteArray& LoneInstance::output() {
    collect();
    return m_output;
}

const QByteArray& LoneInstance::errors() {
    collect();
    return m_errors;
}

} // namespace gp::test
