#pragma once
// The lines of standard input, each handled by a coroutine, one after another, for the programs
// that tests and benchmarks drive through their input (the capture requester, the gallery
// actor). The end of the input quits the application.

#include "foundation/async.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <deque>
#include <functional>
#include <unistd.h>

namespace gp::test {

class StdinLines {
public:
    // `failure`: the log line of a handler that threw.
    StdinLines(std::function<QCoro::Task<>(QString)> handle, QString failure)
        : m_handle(std::move(handle)), m_failure(std::move(failure)),
          m_input(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&m_input, &QSocketNotifier::activated, [this] { read(); });
    }

private:
    void read() {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buffer, got);
        for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
            m_lines.push_back(QString::fromUtf8(m_pending.left(end)).trimmed());
            m_pending.remove(0, end + 1);
        }
        if (!m_running)
            runDetached(drain(), m_failure);
    }
    QCoro::Task<> drain() {
        m_running = true;
        while (!m_lines.empty()) {
            const QString line = m_lines.front();
            m_lines.pop_front();
            // g++ 12 [awaited-temporaries]
            auto step = m_handle(line);
            co_await std::move(step);
        }
        m_running = false;
    }

    std::function<QCoro::Task<>(QString)> m_handle;
    QString m_failure;
    QSocketNotifier m_input;
    QByteArray m_pending;
    std::deque<QString> m_lines;
    bool m_running = false;
};

} // namespace gp::test
