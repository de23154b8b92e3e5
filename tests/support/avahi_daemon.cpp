/*
 * Runs a private D-Bus system bus and, over it, an avahi-daemon inside one network namespace, then
 * lets avahi tools talk to that daemon. The constructor goes in order (configuration files, bus,
 * daemon) and returns at the first step that fails, with m_error set and m_ready still false.
 * m_address ties the parts together: it stands in the bus configuration and in the environment of
 * the daemon and of each tool. Tools are started in the caller's own network namespace and reach
 * the daemon through the bus's socket file. The output of both servers is kept for the error
 * messages.
 */
#include "support/avahi_daemon.h"

#include "support/e2e_instances.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>

namespace gp::test {

namespace {
// True only if the file opens and takes the whole text; the constructor chains two calls with &&,
// so a failed first write skips the second.
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// avahi-browse writes every byte of a name but letters, digits, "-" and "_" as "\DDD": the
// bytes are gathered first, so a name of several bytes per character comes back whole.
QString unescaped(const QString& name) {
    // Works on bytes because one escape is one byte, not one character: "\195\164" gives the bytes
    // 0xC3 0xA4, which only together decode to "ä".
    const QByteArray in = name.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        bool number = false;
        const int code = in.mid(i + 1, 3).toInt(&number);
        // An escape needs three more bytes after the backslash and a value from 1 to 255. What
        // does not fit, such as a backslash near the end of the name, is copied as it stands.
        if (in[i] == '\\' && i + 3 < in.size() && number && code > 0 && code < 256) {
            out += char(code);
            // Skips the three digits; the loop's own increment steps past the backslash.
            i += 3;
        } else {
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}

// Asks with SIGTERM, and after 5 s without an exit kills. Waiting afterwards matters because the
// slots connected to these processes write to buffers that must still exist when the last output
// arrives.
void end(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}
} // namespace

AvahiDaemon::AvahiDaemon(const QString& netns, const QString& interface, const QString& hostName) {
    const QString socket = m_dir.path() + "/system-bus";
    m_address = "unix:path=" + socket.toUtf8();
    const bool written =
        writeFile(m_dir.path() + "/bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                  "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>system</type><listen>" +
                      m_address +
                      "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                      "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                      "<allow receive_sender=\"*\"/></policy></busconfig>\n") &&
        writeFile(m_dir.path() + "/avahi.conf",
                  "[server]\nhost-name=" + hostName.toUtf8() +
                      "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + interface.toUtf8() +
                      "\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                      // Without IPv6 sockets the host's link-local IPv6 address would still be
                      // published over IPv4, and a resolve may answer with it instead of the
                      // address the test set.
                      "[publish]\npublish-workstation=no\npublish-hinfo=no\n"
                      "publish-aaaa-on-ipv4=no\n");
    if (!written) {
        m_error = "cannot write the configuration";
        return;
    }
    // One merged stream, so that readAll() in the error message below also holds what the bus
    // wrote to stderr.
    m_bus.setProcessChannelMode(QProcess::MergedChannels);
    // With --nofork the bus stays this QProcess's direct child, so state() tells whether it lives
    // and end() can signal it.
    m_bus.start(toolPath("dbus-daemon"),
                {"--config-file=" + m_dir.path() + "/bus.conf", "--nofork", "--nopidfile"});
    m_bus.waitForStarted(5000);
    // The socket file appearing is the sign of a listening bus. The wait also ends when the
    // process dies, so a bad start is reported at once and not after 10 s; the second check of the
    // file tells the two outcomes apart.
    if (!waitUntil([&] { return QFileInfo::exists(socket) || m_bus.state() != QProcess::Running; },
                   10000, {&m_bus}) ||
        !QFileInfo::exists(socket)) {
        m_error = "dbus-daemon did not start: " + QString::fromUtf8(m_bus.readAll());
        return;
    }
    auto env = QProcessEnvironment::systemEnvironment();
    // ip and sh hand this environment on, so it reaches avahi-daemon.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromUtf8(m_address));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_daemon, &QProcess::readyReadStandardOutput, &m_daemon,
                     [this] { m_log += m_daemon.readAllStandardOutput(); });
    // ip, then sh through its exec, are replaced by the next program, so this QProcess becomes
    // avahi-daemon itself and the SIGTERM of end() reaches it.
    m_daemon.start(toolPath("ip"),
                   {"netns", "exec", netns, "sh", "-c",
                    "mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root --no-chroot "
                    "--no-rlimits -f " +
                        m_dir.path() + "/avahi.conf"});
    m_daemon.waitForStarted(5000);
    // m_log grows only through the slot above, which runs while waitUntil() spins the event loop.
    const auto started = [&] { return m_log.contains("Server startup complete"); };
    waitUntil([&] { return started() || m_daemon.state() != QProcess::Running; }, 20000,
              {&m_daemon});
    m_ready = started();
    if (!m_ready)
        m_error = "avahi-daemon did not start: " + QString::fromUtf8(m_log);
}

AvahiDaemon::~AvahiDaemon() {
    // The daemon is a client of the bus, so it goes first and can still sign off there.
    end(m_daemon);
    end(m_bus);
}

// The caller owns the process and must end it. To miss no output, connect to its signals before
// this call, as browseUntil() does.
void AvahiDaemon::startTool(QProcess& process, const QString& tool,
                            const QStringList& arguments) const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromUtf8(m_address));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(toolPath(tool), arguments);
    process.waitForStarted(5000);
}

// Keeps one avahi-browse running and parses its output again whenever more arrives. The answer
// holds each resolved record seen so far, not just the one that matched.
QStringList AvahiDaemon::browseUntil(const QString& type, const QString& name,
                                     int timeoutMs) const {
    QProcess browse;
    QByteArray output;
    QObject::connect(&browse, &QProcess::readyReadStandardOutput, &browse,
                     [&] { output += browse.readAllStandardOutput(); });
    startTool(browse, "avahi-browse", {"-rp", type});
    QStringList resolved;
    const auto found = [&] {
        // Each call parses the output from its beginning, so the records of the call before would
        // otherwise appear twice.
        resolved.clear();
        bool named = false;
        // Whole lines only: a record may arrive in pieces.
        const QByteArray complete = output.left(output.lastIndexOf('\n') + 1);
        for (const QString& line : QString::fromUtf8(complete).split('\n')) {
            if (!line.startsWith("=;"))
                continue;
            QStringList fields = line.split(';');
            if (fields.size() > 3)
                fields[3] = unescaped(fields[3]);
            resolved << fields.join(';');
            // A record heard over IPv4 may resolve to the host's IPv6 address (link-local on
            // the test's veth): only an IPv4 address stands for the advertised endpoint.
            named = named || (resolved.last().section(';', 3, 3) == name &&
                              !resolved.last().section(';', 7, 7).contains(':'));
        }
        return named;
    };
    const bool named = waitUntil(found, timeoutMs, {&browse});
    end(browse);
    return named ? resolved : QStringList{};
}

} // namespace gp::test
