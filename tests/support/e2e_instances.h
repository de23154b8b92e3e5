#pragma once
// Whole instances for end-to-end tests: network namespaces of the test's own joined by a veth
// pair, and a program started in one of them with a home of its own.

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace gp::test {

class InstanceDesktop;

// The path of a system tool, found also in the sbin folders.
QString toolPath(const QString& name);

struct ToolResult {
    int exitCode = -1;
    QByteArray output;
    bool ok() const { return exitCode == 0; }
};

// Runs a short command to its end; its output and errors come back together.
ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs = 20000);

// Runs the event loop until `done` holds, waking on every line a process writes and a few
// times a second for files; false when the time is up first.
bool waitUntil(const std::function<bool()>& done, int timeoutMs, QList<QProcess*> processes);

// Two network namespaces of this run, joined by a veth pair with the given addresses (/24),
// loopback up in both. Both go when the object goes; namespaces that an earlier run left
// behind (its process is gone) go first.
class NamespacePair {
public:
    NamespacePair(const QString& addressA, const QString& addressB);
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    bool isReady() const { return m_ready; }
    // Why the pair could not be made.
    QString error() const { return m_error; }
    QString a() const { return m_names.value(0); }
    QString b() const { return m_names.value(1); }

private:
    static void removeStale();

    QStringList m_names;
    QString m_error;
    bool m_ready = false;
};

// Network namespaces of this run, one per member, each with a veth "gp-<member>" holding the
// member's address (/24) and loopback up, all joined on one bridge that lives in a namespace of
// its own: three or more sides of one network (a victim, an attacker, a peer). Everything goes
// when the object goes; namespaces that an earlier run left behind go first.
class NamespaceGroup {
public:
    struct Member {
        QString name; // a few lower-case letters
        QString address;
    };
    explicit NamespaceGroup(const QList<Member>& members);
    ~NamespaceGroup();
    NamespaceGroup(const NamespaceGroup&) = delete;
    NamespaceGroup& operator=(const NamespaceGroup&) = delete;

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    // The namespace of a member, and the name of its interface there.
    QString of(const QString& member) const;
    static QString interfaceOf(const QString& member) { return "gp-" + member; }

private:
    QStringList m_names; // the namespaces made, the bridge's last
    QString m_prefix;
    QString m_error;
    bool m_ready = false;
};

// While it lives, this thread is in the named network namespace: processes it starts are
// born there and sockets it opens belong there (and stay there after it went).
class InNamespace {
public:
    explicit InNamespace(const QString& name);
    ~InNamespace();
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    bool entered() const { return m_entered; }

private:
    int m_own;
    bool m_entered = false;
};

// A program of the build tree (the whole app, or a test program that runs its start-up) with
// a home of its own, started inside a network namespace. Every start's output is kept, for
// the failure report.
class Instance {
public:
    Instance(QString name, QString netns, QString program = QStringLiteral("glanceport"),
             QStringList arguments = {QStringLiteral("-startup")});
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    QString folder() const { return m_home.path() + "/.config/glanceport"; }
    QString preferencesPath() const { return folder() + "/preferences.json"; }
    QString keyPath() const { return folder() + "/key"; }
    QString storageFolder() const { return m_home.path() + "/.local/share/glanceport"; }
    QString tlsFolder() const { return m_home.path() + "/tls"; }
    QProcess* process() { return &m_process; }
    // Another build of the program by its absolute path (a copy beside a tool of the test's own).
    void setProgram(const QString& path) { m_program = path; }
    // The working folder of the next start (by default the test's own).
    void setWorkingDirectory(const QString& path) { m_process.setWorkingDirectory(path); }
    // The system bus of the next start: one of the test's own, else an address where nothing
    // listens (never this machine's bus and its avahi-daemon).
    void setSystemBus(const QByteArray& address) { m_systemBus = address; }

    // `display` empty: no X display at all, the toolkit draws offscreen.
    bool start(const QString& display) { return launch(display) && waitUntilServing(); }
    bool waitUntilServing();
    bool launch(const QString& display);
    // Shown on a desktop of its own, as assistive technology reaches it (construct the
    // instance without "-startup"): launches it on the desktop's display and session bus,
    // waits for its first frame and brings the desktop's accessibility bus up. Does not wait
    // for the server: waitUntilServing() does that. Each start has a bus of its own: a driver
    // made before a restart cannot reach the next one.
    bool startShown(InstanceDesktop& desktop);
    // Launched on the desktop's display and session bus as startShown does, but nothing more:
    // for a start hidden in the tray, whose accessibility bus comes up once its window shows.
    bool launchOnDesktop(InstanceDesktop& desktop);
    // The home folder of its starts, for a second start that shares it.
    QString home() const { return m_home.path(); }
    void stop();
    // Writes one line to the program's standard input.
    void writeLine(const QByteArray& line);

    // The output of the current (or last) start.
    QByteArray output() const { return m_log.mid(m_startOffset); }
    QByteArray log() const { return m_log; }
    bool waitForLine(const QByteArray& line, int timeoutMs);

    QJsonObject preferences() const;
    bool writePreferences(const QJsonObject& values) const;
    // The certificate and key of the stored identity (kept without their PEM frames) as PEM
    // files, as a client presents them.
    bool exportIdentity(QString& certificatePath, QString& keyPath) const;
    // The items of the persisted gallery, and the records of the stored device list.
    QList<QJsonObject> galleryItems() const;
    QList<QJsonObject> devices() const;

private:
    bool launchWith(QProcessEnvironment env, const QString& display);

    QString m_name, m_netns, m_program;
    QStringList m_arguments;
    QByteArray m_systemBus;
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_log;
    qsizetype m_startOffset = 0;
};

// Every pixel a colour of its own, so a shifted, flipped, scaled or cut image cannot pass.
QImage screenPattern(QSize size);
// Empty when equal; else how many pixels differ and where the first one is.
std::string differences(const QImage& expected, const QImage& actual);

// The addresses that an instance lists, as its network log (`output`) tells them: found and
// updated peers in, moved ones at their new address, removed and departed ones out.
QSet<QString> listedAddresses(const QByteArray& output);

} // namespace gp::test
