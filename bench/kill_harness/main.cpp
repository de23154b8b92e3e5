// Kills whole instances at random moments of each kind of work that writes local state, and
// checks after each kill, and after the start that follows it, that nothing was lost:
//   receive  a paired desktop uploads the screenshots that the instance asks it for, one after
//            another (the capture requester of the end-to-end tests: the app's start-up)
//   trash, restore, delete, crop, import
//            the gallery's own actions, one after another (gallery_actor: the app's start-up
//            driven by lines on standard input)
//   first    a first start in an empty home
// For each kill: the store reads (before any repair of the next start), no file under a final
// name is cut short, and after the next start every listed item has its whole file, every
// acknowledged change holds, no file lies there unlisted (a deleted item's included), and no
// temporary is left. Prints one row per action. Runs in a network namespace of its own (root);
// not a test of the suite: about 30 kills per action take some minutes.
//     kill_harness [--kills N] [--seed S] [--only action,...]

#include "foundation/models/device.h"
#include "foundation/models/json_mapping.h"
#include "gallery/store/gallery_item.h"
#include "support/peer_desktop.h"
#include "support/test_env.h"
#include "support/test_images.h"
#include "support/tls_test_server.h"
#include "support/tls_test_tools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

using namespace gp;
using namespace gp::test;

namespace {

constexpr quint16 kPort = 41283;

struct Row {
    QString action;
    int kills = 0;
    int acknowledged = 0;    // actions answered before their kill
    int storeUnreadable = 0; // preferences.json unreadable right after a kill
    int cutFiles = 0;        // a file under a final name that is not a whole image
    int itemsLost = 0;       // a listed item without its file, or an item gone unasked
    int changesLost = 0;     // an acknowledged change that the next start does not show
    int leftovers = 0;       // temporaries or a deleted item's file after the next start
    int failedStarts = 0;    // the start after a kill did not serve
    QStringList notes;
};

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A whole PNG or JPEG: its end marker is there and it decodes.
bool isWholeImage(const QString& path) {
    const QByteArray bytes = contentOf(path);
    const bool png = bytes.endsWith(QByteArray::fromHex("49454e44ae426082"));
    const bool jpeg = bytes.endsWith(QByteArray::fromHex("ffd9"));
    return (png || jpeg) && !QImage::fromData(bytes).isNull();
}

// The files of the storage folder under final names (not hidden), relative to it.
QStringList finalFiles(const QString& storage) {
    QStringList found;
    QDirIterator it(storage, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
            found << QDir(storage).relativeFilePath(path);
    }
    return found;
}

// Temporaries of the store, of the key, of uploads and of deletions.
QStringList temporaries(const QString& config, const QString& storage) {
    static const QRegularExpression store(QStringLiteral(R"(^preferences\.json\.[A-Za-z0-9]{6}$)"));
    static const QRegularExpression key(QStringLiteral(R"(^key\.new-)"));
    QStringList found;
    for (const QString& name : QDir(config).entryList(QDir::Files | QDir::Hidden))
        if (store.match(name).hasMatch() || key.match(name).hasMatch())
            found << name;
    QDirIterator it(storage, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name.startsWith(QLatin1String(".deleting-")) ||
            name.endsWith(QLatin1String(".uploading")))
            found << name;
    }
    return found;
}

std::optional<Json> readStore(const QString& path) {
    if (!QFile::exists(path))
        return Json::object();
    const Json stored = Json::parse(contentOf(path).toStdString(), nullptr, false);
    if (!stored.is_object())
        return std::nullopt;
    return stored;
}

QMap<QString, GalleryItem> listedItems(const Json& store) {
    QMap<QString, GalleryItem> items;
    for (const auto& text : store.value("gallery_items", Json::array()))
        if (text.is_string())
            try {
                const auto item =
                    fromJsonText<GalleryItem>(QString::fromStdString(text.get<std::string>()));
                items.insert(item.id, item);
            } catch (const std::exception&) {
            }
    return items;
}

// A program of the build tree in a home, its output kept line by line.
class Program {
public:
    explicit Program(const TemporaryHome& home) {
        auto env = home.environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Program() { kill(); }
    bool launch(const QString& program) {
        m_output.clear();
        m_process.start(program, {"-startup", "-v"});
        return m_process.waitForStarted(5000);
    }
    bool start(const QString& program) {
        return launch(program) && waitFor("[Server] Server started.", 30000);
    }
    bool waitFor(const QByteArray& text, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_output.contains(text) && !deadline.hasExpired() &&
               m_process.state() == QProcess::Running) {
            QEventLoop loop;
            QTimer::singleShot(std::max<qint64>(1, std::min<qint64>(50, deadline.remainingTime())),
                               &loop, &QEventLoop::quit);
            QObject::connect(&m_process, &QProcess::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            loop.exec();
            m_output += m_process.readAll();
        }
        m_output += m_process.readAll();
        return m_output.contains(text);
    }
    void write(const QByteArray& line) { m_process.write(line + "\n"); }
    // Runs the event loop for a while (servers of this process answer meanwhile).
    void pump(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        m_output += m_process.readAll();
    }
    // Waits for the answer to the `n`th line (from 1); whether it was "done".
    bool waitForAnswer(int n, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            int answers = 0;
            bool done = false;
            for (const QByteArray& line : m_output.split('\n')) {
                if (line.startsWith("done ") || line.startsWith("failed ")) {
                    done = line.startsWith("done ");
                    if (++answers == n)
                        return done;
                }
            }
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return false;
            QEventLoop loop;
            QTimer::singleShot(std::max<qint64>(1, std::min<qint64>(20, deadline.remainingTime())),
                               &loop, &QEventLoop::quit);
            QObject::connect(&m_process, &QProcess::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            loop.exec();
            m_output += m_process.readAll();
        }
    }
    pid_t pid() const { return static_cast<pid_t>(m_process.processId()); }
    bool running() const { return m_process.state() == QProcess::Running; }
    void reap() {
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(10000);
        m_output += m_process.readAll();
    }
    void kill() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    void terminate() {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid(), SIGTERM);
            if (!m_process.waitForFinished(10000))
                kill();
        }
    }
    const QByteArray& output() {
        m_output += m_process.readAll();
        return m_output;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// A SIGKILL from another thread after the delay; joined when it goes.
class Killer {
public:
    Killer(pid_t pid, std::chrono::milliseconds delay)
        : m_thread([pid, delay] {
              std::this_thread::sleep_for(delay);
              if (pid > 0)
                  ::kill(pid, SIGKILL);
          }) {}
    ~Killer() { m_thread.join(); }

private:
    std::thread m_thread;
};

class Harness {
public:
    Harness(int kills, unsigned seed) : m_kills(kills), m_random(seed) {}

    Row run(const QString& action) {
        Row row;
        row.action = action;
        if (action == "first")
            firstStarts(row);
        else
            work(action, row);
        return row;
    }

private:
    QString config() const { return m_home->configDir() + "/glanceport"; }
    QString storage() const { return m_home->dataDir() + "/glanceport"; }
    QString storeFile() const { return config() + "/preferences.json"; }

    std::chrono::milliseconds delay(int low, int high) {
        return std::chrono::milliseconds(low + int(m_random() % unsigned(high - low)));
    }

    // A gallery of at least `count` live items, written while no instance runs.
    void topUp(int count) {
        Json store = readStore(storeFile()).value_or(Json::object());
        QMap<QString, GalleryItem> items = listedItems(store);
        int live = 0;
        for (const GalleryItem& item : items)
            live += item.isInTrash() ? 0 : 1;
        Json list = store.value("gallery_items", Json::array());
        const QByteArray image = encodedImage("png", QSize(64, 48));
        for (; live < count; ++live) {
            GalleryItem item;
            item.id = QStringLiteral("item-%1").arg(++m_made);
            item.fileName = QStringLiteral("img-%1.png").arg(m_made);
            item.timestamp = DateTime::now();
            writeFile(storage() + "/" + item.fileName, image);
            list.push_back(toJsonText(item).toStdString());
        }
        store["gallery_items"] = list;
        writeFile(storeFile(), QByteArray::fromStdString(store.dump()));
    }

    // The next line of work for the actor, or none when there is none left this round.
    std::optional<QString> nextLine(const QString& action, const QMap<QString, GalleryItem>& items,
                                    int n) {
        const QStringList ids = items.keys();
        if (action == "import") {
            const QString source = m_sources + QStringLiteral("/import-%1.png").arg(++m_imports);
            if (!writeFile(source, encodedImage("png", QSize(48, 32))))
                return std::nullopt;
            return "import " + source;
        }
        QStringList live;
        for (const GalleryItem& item : items)
            if (!item.isInTrash() || action == "restore" || action == "delete")
                live << item.id;
        if (live.isEmpty())
            return std::nullopt;
        const QString id = live.value(n % live.size());
        if (action == "trash" || action == "restore")
            // Both directions in turn: trash then restore the same item.
            return QString((n % 2 == 0) == (action == "trash") ? "trash " : "restore ") + id;
        if (action == "delete")
            return "delete " + live.value(0);
        return "crop " + id;
    }

    void work(const QString& action, Row& row) {
        m_home = std::make_unique<TemporaryHome>();
        QTemporaryDir sources;
        m_sources = sources.path();
        const TestIdentity& peer = testClientIdentity();
        PeerDesktop desktop(peer);
        if (!desktop.listen()) {
            row.notes << "the peer's server does not listen";
            return;
        }
        Json store = {
            {"version", 3},
            {"welcome_completed", true},
            {"devices",
             Json::array({toJsonText(pairedPeerRecord(peer, desktop.port())).toStdString()})}};
        writeFile(storeFile(), QByteArray::fromStdString(store.dump()));
        const QString program = action == "receive" ? testProgram("e2e/capture_requester")
                                                    : binDir() + "/gallery_actor";
        // An identity first, so that each round starts from a used store.
        {
            Program first(*m_home);
            if (!first.start(binDir() + "/glanceport")) {
                row.notes << "the first start did not serve";
                return;
            }
            first.terminate();
        }
        for (int round = 0; round < m_kills; ++round) {
            if (action != "receive" && action != "import")
                topUp(action == "delete" ? 200 : 40);
            const auto before = readStore(storeFile());
            const QMap<QString, GalleryItem> itemsBefore =
                before ? listedItems(*before) : QMap<QString, GalleryItem>{};
            Program instance(*m_home);
            if (!instance.start(program)) {
                ++row.failedStarts;
                row.notes << QStringLiteral("round %1: no start: %2")
                                 .arg(round)
                                 .arg(QString::fromUtf8(instance.output().right(300)));
                continue;
            }
            // Every line sent, in order, and how many of them were answered.
            QStringList sent;
            int answered = 0;
            QStringList received;
            {
                Killer killer(instance.pid(), delay(20, 500));
                if (action == "receive") {
                    const QByteArray content = encodedImage("png", QSize(40, 30));
                    TlsTestClient client(kPort, &peer);
                    if (client.connect())
                        for (;;) {
                            const QString name =
                                QStringLiteral("Screenshot_2026-01-01_10.%1.%2.png")
                                    .arg(m_uploads / 60, 2, 10, QLatin1Char('0'))
                                    .arg(m_uploads % 60, 2, 10, QLatin1Char('0'));
                            ++m_uploads;
                            // A device takes only the screenshots it asked for.
                            const QByteArray ended = "capture ended: 127.0.0.1 none";
                            const qsizetype asked = instance.output().count(ended);
                            instance.write("capture 127.0.0.1 " +
                                           QByteArray::number(desktop.port()) + " " +
                                           peer.fingerprint.toUtf8() + " none");
                            QDeadlineTimer deadline(10000);
                            while (instance.output().count(ended) == asked &&
                                   !deadline.hasExpired() && instance.running())
                                instance.pump(20);
                            if (instance.output().count(ended) == asked ||
                                !uploadOneFile(client, name, content))
                                break;
                            received << name;
                        }
                } else {
                    QMap<QString, GalleryItem> known = itemsBefore;
                    for (int n = 0; instance.running(); ++n) {
                        const auto line = nextLine(action, known, n);
                        if (!line)
                            break;
                        sent << *line;
                        instance.write(line->toUtf8());
                        if (!instance.waitForAnswer(int(sent.size()), 10000)) {
                            if (instance.running())
                                row.notes
                                    << QStringLiteral("%1 round %2: %3 failed: %4")
                                           .arg(action)
                                           .arg(round)
                                           .arg(*line)
                                           .arg(QString::fromUtf8(instance.output().right(200)));
                            break;
                        }
                        ++answered;
                        if (action == "delete")
                            known.remove(line->mid(7));
                        else if (action == "trash" || action == "restore") {
                            const QString id = line->section(' ', 1);
                            known[id].whenDeleted = line->startsWith("trash")
                                                        ? std::optional<DateTime>(DateTime::now())
                                                        : std::nullopt;
                        }
                    }
                }
            }
            instance.reap();
            ++row.kills;
            row.acknowledged += action == "receive" ? int(received.size()) : answered;
            check(row, round, action, itemsBefore, sent, answered, received);
        }
    }

    // The state right after the kill, then after the next start.
    void check(Row& row, int round, const QString& action,
               const QMap<QString, GalleryItem>& itemsBefore, const QStringList& sent, int answered,
               const QStringList& received) {
        const QString at = QStringLiteral("%1 round %2: ").arg(action).arg(round);
        if (!readStore(storeFile())) {
            ++row.storeUnreadable;
            row.notes << at + "the store is unreadable after the kill";
        }
        for (const QString& name : finalFiles(storage()))
            if (!isWholeImage(storage() + "/" + name)) {
                ++row.cutFiles;
                row.notes << at + name + " is cut short";
            }

        Program next(*m_home);
        if (!next.start(binDir() + "/glanceport")) {
            ++row.failedStarts;
            row.notes << at + "the next start did not serve";
            return;
        }
        // The gallery's repairs run when it is made, during the start.
        next.waitFor("[Gallery]", 300);
        next.terminate();

        const auto after = readStore(storeFile());
        if (!after) {
            ++row.storeUnreadable;
            row.notes << at + "the store is unreadable after the next start";
            return;
        }
        const QMap<QString, GalleryItem> items = listedItems(*after);
        for (const GalleryItem& item : items)
            if (!isWholeImage(storage() + "/" + item.fileName)) {
                ++row.itemsLost;
                row.notes << at + item.fileName + " is listed without its whole file";
            }
        const QStringList left = temporaries(config(), storage());
        if (!left.isEmpty()) {
            row.leftovers += int(left.size());
            row.notes << at + "left after the next start: " + left.join(", ");
        }
        // A file under a final name that no item names is out of the user's reach (or, for a
        // deleted item, still there).
        QSet<QString> named;
        for (const GalleryItem& item : items)
            named.insert(item.fileName);
        // Each one counts once, at the kill that left it.
        for (const QString& name : finalFiles(storage()))
            if (!named.contains(name) && !m_unlisted.contains(name)) {
                m_unlisted.insert(name);
                ++row.leftovers;
                row.notes << at + name + " lies in the storage folder unlisted";
            }

        // What each line asked: answered ones must show; the one in flight may or may not.
        QSet<QString> deleted, askedToDelete;
        for (int i = 0; i < sent.size(); ++i) {
            const QString verb = sent[i].section(' ', 0, 0);
            const QString argument = sent[i].section(' ', 1);
            if (verb == "delete") {
                askedToDelete.insert(argument);
                if (i < answered)
                    deleted.insert(argument);
            }
        }
        for (const GalleryItem& item : itemsBefore)
            if (!items.contains(item.id) && !askedToDelete.contains(item.id)) {
                ++row.itemsLost;
                row.notes << at + item.id + " left the gallery unasked";
            }
        for (const QString& id : askedToDelete) {
            const bool listed = items.contains(id);
            if (deleted.contains(id) && listed) {
                ++row.changesLost;
                row.notes << at + id + " is listed again after its deletion";
            }
        }
        // The last answered trash or restore of each item holds, unless a later line was sent.
        QMap<QString, int> lastAnswered, lastSent;
        for (int i = 0; i < sent.size(); ++i) {
            const QString id = sent[i].section(' ', 1);
            lastSent[id] = i;
            if (i < answered)
                lastAnswered[id] = i;
        }
        if (action == "trash" || action == "restore")
            for (auto it = lastAnswered.cbegin(); it != lastAnswered.cend(); ++it) {
                if (lastSent.value(it.key()) != it.value())
                    continue;
                const bool trashed = sent[it.value()].startsWith("trash");
                if (!items.contains(it.key()) || items[it.key()].isInTrash() != trashed) {
                    ++row.changesLost;
                    row.notes << at + sent[it.value()] + " does not hold";
                }
            }
        if (action == "crop")
            for (int i = 0; i < answered; ++i) {
                const QString id = sent[i].section(' ', 1);
                if (!items.contains(id) || items[id].version <= itemsBefore.value(id).version) {
                    ++row.changesLost;
                    row.notes << at + sent[i] + " does not hold";
                }
            }
        if (action == "import")
            for (int i = 0; i < answered; ++i) {
                const QString stem = QFileInfo(sent[i].section(' ', 1)).completeBaseName();
                bool found = false;
                for (const GalleryItem& item : items)
                    found = found || item.fileName.startsWith(stem);
                if (!found) {
                    ++row.changesLost;
                    row.notes << at + sent[i] + " is not listed";
                }
            }
        if (action == "receive")
            for (const QString& name : received) {
                bool found = false;
                for (const GalleryItem& item : items)
                    found = found || item.fileName == name;
                if (!found) {
                    ++row.changesLost;
                    row.notes << at + name + " was answered but is not listed";
                }
            }
    }

    // A first start in an empty home, killed while it makes its store and identity: the next
    // start serves with a readable store and a whole identity.
    void firstStarts(Row& row) {
        for (int round = 0; round < m_kills; ++round) {
            m_home = std::make_unique<TemporaryHome>();
            const QString at = QStringLiteral("first round %1: ").arg(round);
            {
                Program instance(*m_home);
                if (!instance.launch(binDir() + "/glanceport"))
                    continue;
                // Timed from the launch: the kill lands anywhere in the start.
                { Killer killer(instance.pid(), delay(1, 900)); }
                instance.reap();
                ++row.kills;
                if (instance.output().contains("[Server] Server started."))
                    ++row.acknowledged;
            }
            if (!readStore(storeFile())) {
                ++row.storeUnreadable;
                row.notes << at + "the store is unreadable after the kill";
            }
            Program next(*m_home);
            if (!next.start(binDir() + "/glanceport")) {
                ++row.failedStarts;
                row.notes << at + "the next start did not serve: " +
                                 QString::fromUtf8(next.output().right(300));
                continue;
            }
            next.terminate();
            const auto after = readStore(storeFile());
            if (!after || !after->contains("fingerprint") || !after->contains("cert") ||
                !QFile::exists(config() + "/key")) {
                ++row.changesLost;
                row.notes << at + "no whole identity after the next start";
            }
            const QStringList left = temporaries(config(), storage());
            if (!left.isEmpty()) {
                row.leftovers += int(left.size());
                row.notes << at + "left after the next start: " + left.join(", ");
            }
        }
    }

    int m_kills;
    std::mt19937 m_random;
    std::unique_ptr<TemporaryHome> m_home;
    QString m_sources;
    int m_made = 0;
    int m_imports = 0;
    int m_uploads = 0;
    QSet<QString> m_unlisted;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int kills = 30;
    unsigned seed = 56;
    QStringList actions{"receive", "trash", "restore", "delete", "crop", "import", "first"};
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--kills")
            kills = std::max(1, args[++i].toInt());
        else if (args[i] == "--seed")
            seed = args[++i].toUInt();
        else if (args[i] == "--only")
            actions = args[++i].split(',');
    }
    if (!enterPrivateNetworkNamespace()) {
        std::fprintf(stderr, "needs a network namespace of its own: run as root\n");
        return 2;
    }
    std::printf("seed %u, %d kills per action\n", seed, kills);
    std::printf("%-8s %5s %6s %10s %9s %10s %12s %9s %12s\n", "action", "kills", "acked",
                "store bad", "cut file", "item lost", "change lost", "leftover", "start failed");
    Harness harness(kills, seed);
    int faults = 0;
    QStringList notes;
    for (const QString& action : actions) {
        const Row row = harness.run(action);
        std::printf("%-8s %5d %6d %10d %9d %10d %12d %9d %12d\n", qPrintable(row.action), row.kills,
                    row.acknowledged, row.storeUnreadable, row.cutFiles, row.itemsLost,
                    row.changesLost, row.leftovers, row.failedStarts);
        std::fflush(stdout);
        faults += row.storeUnreadable + row.cutFiles + row.itemsLost + row.changesLost +
                  row.leftovers + row.failedStarts;
        notes += row.notes;
    }
    for (const QString& note : notes)
        std::printf("  %s\n", qPrintable(note));
    return faults == 0 ? 0 : 1;
}
