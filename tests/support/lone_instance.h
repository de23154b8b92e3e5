#pragma once
// One whole instance of bin/glanceport, started by the test in the test's own network namespace
// with a home of the test's (offscreen and without a session bus unless the environment says
// otherwise), waited for by its log lines and ended with SIGTERM the way a session ends it.

#include "support/test_env.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>

namespace gp::test {

class LoneInstance {
public:
    // The environment of `home`, offscreen, without a session bus.
    static QProcessEnvironment defaultEnvironment(const TemporaryHome& home);

    explicit LoneInstance(QProcessEnvironment environment);
    ~LoneInstance();
    LoneInstance(const LoneInstance&) = delete;
    LoneInstance& operator=(const LoneInstance&) = delete;

    bool start(const QStringList& arguments = {"-startup"});
    // Waits until standard output holds `text` or the process ended, at most `bound`.
    bool waitForOutput(const QByteArray& text,
                       std::chrono::milliseconds bound = std::chrono::seconds(30));
    // SIGTERM once the process catches it, then waits for the end; false when it did not end
    // within `bound` (it is killed then).
    bool stop(std::chrono::milliseconds bound = std::chrono::seconds(20));

    QProcess& process() { return m_process; }
    // Everything the process wrote so far, standard output and standard error apart.
    const QByteArray& output();
    const QByteArray& errors();

private:
    void collect();

    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

} // namespace gp::test
