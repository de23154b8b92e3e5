#pragma once
// A desktop of a whole instance's own inside a network namespace of the test: a virtual X
// server (on the namespace's abstract socket only) with openbox, a private session bus on which
// nothing else can be started (no keyring: the instance keeps its key in a file), and on it an
// accessibility bus, the one assistive technology talks to the instance over.
//
// The accessibility bus comes up only after the instance drew its first frame
// (Instance::startShown does that): Qt Quick that sees the bus while it starts up answers
// without names and roles for the rest of its life in some of the starts.

#include "support/x_server.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace gp::test {

class InstanceDesktop {
public:
    // `screen` as Xvfb's -screen value.
    explicit InstanceDesktop(QString netns, const QString& screen = QStringLiteral("1024x768x24"));
    ~InstanceDesktop();
    InstanceDesktop(const InstanceDesktop&) = delete;
    InstanceDesktop& operator=(const InstanceDesktop&) = delete;

    bool isReady() const { return m_error.isEmpty(); }
    // Why the desktop could not be made.
    QString error() const { return m_error; }
    QString netns() const { return m_netns; }
    QString display() const { return m_x ? m_x->display() : QString(); }
    QString sessionBusAddress() const { return "unix:path=" + m_folder.path() + "/session-bus"; }

    // What a program on this desktop needs: DISPLAY, the session bus and a runtime folder.
    QProcessEnvironment environment() const;

    // Starts the accessibility bus and waits until the session bus names it.
    bool startAccessibilityBus();
    void stopAccessibilityBus();

    // Runs an X client (xdotool, xprop, ...) on this display inside the namespace to its end;
    // answers its exit code (-1 when it did not finish).
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

private:
    bool startSessionBus();

    QString m_netns;
    QTemporaryDir m_folder;
    std::unique_ptr<XServer> m_x;
    QProcess m_sessionBus;
    QProcess m_accessibilityBus;
    QString m_error;
};

} // namespace gp::test
