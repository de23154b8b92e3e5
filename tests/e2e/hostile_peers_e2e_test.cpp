// A hostile device H on the network of a whole desktop instance A and of its paired requester B,
// each in a network namespace of the test's own, joined on one bridge. H has a paired record on
// A and on B (as pairings would have left them), many addresses of its own and an mDNS daemon on
// its side (A browses through one on its own side). Each case of the table attacks A twice, at
// its size and at four times that, and then checks that A is whole: alive, no new file outside
// its storage folder (its home and its working folder), every gallery item and stored file it
// had still there, its resident size after the larger attack at most a fixed margin above the
// one after the smaller, and B still gets A's screen, pixel for pixel, by a capture request.
// A device takes files only as the screenshot it asked for: the cases that send files attack B
// instead, after B asked H (a desktop to B, answering its look-up and its capture request) for
// a screenshot. While a case runs, a paired device keeps asking the case's victim for its info;
// the group prints that device's median and 99th percentile time and the victim's resident size
// at its peak and after the attack. Every attack is bounded in count and time and ends by itself.

#include "discovery/mdns/mdns_service.h"
#include "discovery/multicast/multicast_service.h"
#include "foundation/ids/uuid.h"
#include "foundation/models/device.h"
#include "peer_link/app_identifier.h"
#include "peer_link/client/http_client.h"
#include "peer_link/tls/openssl_handles.h"
#include "support/avahi_daemon.h"
#include "support/e2e_instances.h"
#include "support/hostile_peer_tools.h"
#include "support/hostile_server_tools.h"
#include "support/test_env.h"
#include "gallery/store/gallery_item.h"
#include "support/test_images.h"
#include "support/test_identity.h"
#include "support/tls_test_server.h"
#include "support/x_server.h"
#include "support/x_test_window.h"

#include <QCryptographicHash>
#include <QDir>
#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>

using namespace gp;
using namespace gp::test;
using namespace std::chrono_literals;

namespace {

constexpr quint16 kPort = 41283; // every instance's server and datagram listener
const QString kAddressA = QStringLiteral("10.201.46.1");
const QString kAddressB = QStringLiteral("10.201.46.2");
const QString kAddressH = QStringLiteral("10.201.46.3");
// H's further addresses, beside its first: the server takes at most 32 connections from one.
constexpr int kHostileAddresses = 50;
QString hostileAddress(int i) {
    return QStringLiteral("10.201.46.%1").arg(10 + i % kHostileAddresses);
}
// The paired device's addresses for its requests beside the attack, in turn: the info route
// takes 60 requests a minute from one address.
constexpr int kProbeAddresses = 8;
QString probeAddress(int i) {
    return QStringLiteral("10.201.46.%1").arg(200 + i % kProbeAddresses);
}
// Made local in H, routed to H from A: the sources of the forged datagrams.
const QString kSpoofedRange = QStringLiteral("10.202.0.0/16");
// Made local in H, routed to H from A as well: addresses outside the LAN that H's mDNS records
// name (a documentation range, never anyone's).
const QString kOutsideRange = QStringLiteral("203.0.113.0/24");
const QSize kScreen{321, 239};

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer holds freed blocks back in a quarantine (256 MiB by default) before their memory
// is used again: under an attack's churn the resident size would grow by it whatever the
// server keeps. A gets a small one, and the margin that much on top.
constexpr long kQuarantineMiB = 16;
#else
constexpr long kQuarantineMiB = 0;
#endif
// How much more the resident size after an attack four times as large may be than the one after
// the attack itself: the allocator's own give and take, not what 3N of anything would cost.
constexpr long kMarginKiB = (24 + kQuarantineMiB) * 1024;

// ---- H's requests ---------------------------------------------------------------------------

// One request of H on a TLS connection of its own; the body after `body` is streamed as
// filler, raw or in chunks, until a reply comes, the server closes or `streamLimit` is sent.
struct Request {
    QByteArray head; // request line and headers, without the empty line
    QByteArray body;
    enum class Stream { none, raw, chunked } stream = Stream::none;
    qint64 streamLimit = 16 << 20;
    QString source; // one of H's addresses
    QString label;
    QString to = kAddressA; // the instance it goes to
};

Request makeRequest(QByteArray head, QByteArray body = {}) {
    Request request;
    request.head = std::move(head);
    request.body = std::move(body);
    return request;
}

const QString kNoReplyInTime = QStringLiteral("no reply within the time");

struct Reply {
    int status = 0; // 0: none
    QByteArray body;
    qint64 streamed = 0;
    QString error;
    QString label;
};

QByteArray postHead(const QByteArray& target, const QByteArray& extra = {}) {
    return "POST " + target + " HTTP/1.1\r\nhost: " + kAddressA.toUtf8() +
           "\r\ncontent-type: application/json" + extra;
}

QByteArray withLength(const QByteArray& head, qint64 length) {
    return head + "\r\ncontent-length: " + QByteArray::number(length);
}

// Runs the requests, `parallel` at a time, within `timeout` in all (a bound far above what a
// batch takes: 26 s for the largest under the sanitizers on two busy cores). Sockets are made
// in the thread's current network namespace.
std::vector<Reply> runRequests(const std::vector<Request>& requests, const TestIdentity& identity,
                               int parallel = 16, std::chrono::milliseconds timeout = 90s) {
    std::vector<Reply> replies(requests.size());
    QEventLoop loop;
    std::size_t next = 0, running = 0, finished = 0;
    const QByteArray filler(16 * 1024, ' ');
    const QByteArray chunk = "4000\r\n" + filler + "\r\n";
    std::function<void()> startNext;
    const auto start = [&](std::size_t index) {
        const Request& request = requests[index];
        Reply& reply = replies[index];
        reply.label = request.label;
        reply.error = kNoReplyInTime;
        auto* socket = new QSslSocket(&loop);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls.setLocalCertificate(identity.certificate);
        tls.setPrivateKey(identity.privateKey);
        socket->setSslConfiguration(tls);
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->bind(QHostAddress(request.source));
        auto received = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        const auto finish = [&, socket, done] {
            if (*done)
                return;
            *done = true;
            socket->abort();
            socket->deleteLater();
            ++finished;
            --running;
            startNext();
        };
        const auto pump = [&request, &reply, socket, done, &filler, &chunk] {
            if (*done || !socket->isEncrypted() || request.stream == Request::Stream::none)
                return;
            const QByteArray& piece = request.stream == Request::Stream::raw ? filler : chunk;
            while (reply.streamed < request.streamLimit &&
                   socket->bytesToWrite() + socket->encryptedBytesToWrite() < 256 * 1024) {
                socket->write(piece);
                reply.streamed += piece.size();
            }
        };
        QObject::connect(socket, &QSslSocket::encrypted, socket, [=, &request] {
            socket->write(request.head + "\r\n\r\n" + request.body);
            pump();
        });
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, pump);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [=, &reply] {
            *received += socket->readAll();
            const auto end = received->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = received->left(end).toLower();
            const auto at = head.indexOf("content-length:");
            const qsizetype length =
                at < 0 ? 0
                       : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            if (received->size() < end + 4 + length)
                return;
            reply.status = received->mid(9, 3).toInt();
            reply.body = received->mid(end + 4, length);
            reply.error.clear();
            finish();
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, [=, &reply] {
            if (reply.status == 0)
                reply.error = QStringLiteral("closed without a reply");
            finish();
        });
        QObject::connect(socket, &QSslSocket::errorOccurred, socket, [=, &reply] {
            if (reply.status == 0)
                reply.error = socket->errorString();
            finish();
        });
        ++running;
        socket->connectToHostEncrypted(request.to, kPort);
    };
    startNext = [&] {
        while (next < requests.size() && running < std::size_t(parallel))
            start(next++);
        if (finished == requests.size())
            loop.quit();
    };
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &loop, [&] { startNext(); });
    loop.exec();
    // What is still open at the time-out goes now, its handlers with it: they reach this
    // function's locals.
    for (QSslSocket* socket : loop.findChildren<QSslSocket*>()) {
        socket->disconnect();
        socket->abort();
        delete socket;
    }
    return replies;
}

Reply runOne(const Request& request, const TestIdentity& identity) {
    return runRequests({request}, identity, 1, 15s).front();
}

// ---- the paired device's view and the victim's memory ------------------------------------

// A paired device that asks the victim for its info every 150 ms, from addresses of its own
// (made in H's namespace, apart from every address that H attacks from) and on a thread of its
// own, while the attack runs on the test's; beside it, the victim's resident size, read as
// often. What it saw is taken once it stopped.
class PairedProbe {
public:
    struct Figures {
        std::vector<long> tookMs; // of the answered requests
        int failed = 0;
        QStringList errors; // the first few
        long peakKiB = -1;
    };
    struct Asker {
        QString ns, to;
        QSslCertificate certificate;
        QSslKey key;
        QString fingerprint;
        qint64 victimPid = 0;
    };

    // A thread of the toolkit's: its sockets need the event dispatcher that only such a thread
    // has from its start.
    explicit PairedProbe(Asker asker)
        : m_asker(std::move(asker)), m_thread(QThread::create([this] { run(); })) {
        m_thread->start();
    }
    ~PairedProbe() { stop(); }
    Figures stop() {
        m_stop = true;
        m_thread->wait();
        return m_figures;
    }

private:
    void run() {
        InNamespace inAsker(m_asker.ns);
        const QByteArray request = "GET /corvane/remote/info?deviceId=" +
                                   m_asker.fingerprint.toUtf8() + " HTTP/1.1\r\nhost: " +
                                   m_asker.to.toUtf8() + "\r\n\r\n";
        for (int turn = 0; !m_stop; ++turn) {
            if (const auto figures = processFigures(m_asker.victimPid))
                m_figures.peakKiB = std::max(m_figures.peakKiB, figures->residentKiB);
            const PeerAnswer answer =
                peerRequest(QHostAddress(m_asker.to), kPort, m_asker.certificate, m_asker.key,
                            request, 5s, QHostAddress(probeAddress(turn)));
            if (answer.status == 200)
                m_figures.tookMs.push_back(long(answer.took.count()));
            else if (++m_figures.failed <= 3)
                m_figures.errors << QStringLiteral("%1 %2").arg(answer.status).arg(answer.error);
            QThread::msleep(150);
        }
    }

    Asker m_asker;
    std::atomic<bool> m_stop = false;
    Figures m_figures;
    std::unique_ptr<QThread> m_thread;
};

long percentile(std::vector<long> values, double share) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(std::ceil(share * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

// ---- idle connections and slow TLS clients ----------------------------------------------

// Plain non-blocking connections from H's addresses (made in the current namespace), `perAddress`
// from each: `slow` of them send a TLS hello a byte at a time, the others nothing at all. Held
// for `hold`, then closed; `midway` runs halfway through.
struct HeldConnections {
    int opened = 0, refused = 0;
    long trickledBytes = 0;
};

HeldConnections holdConnections(int idle, int slow, int perAddress, std::chrono::milliseconds hold,
                                const std::function<void()>& midway) {
    HeldConnections figures;
    struct Held {
        int fd;
        bool slow;
    };
    std::vector<Held> held;
    const QByteArray hello = tlsClientHello();
    int address = 0;
    for (int i = 0; i < idle + slow; ++i) {
        if (i % perAddress == 0 && i > 0)
            ++address;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ++figures.refused;
            continue;
        }
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        from.sin_addr.s_addr = inet_addr(hostileAddress(address).toLatin1().constData());
        to.sin_addr.s_addr = inet_addr(kAddressA.toLatin1().constData());
        to.sin_port = htons(kPort);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
             errno != EINPROGRESS)) {
            ::close(fd);
            ++figures.refused;
            continue;
        }
        ++figures.opened;
        held.push_back({fd, i >= idle});
    }
    QElapsedTimer clock;
    clock.start();
    bool asked = false;
    for (int step = 0; clock.elapsed() < hold.count(); ++step) {
        if (!asked && clock.elapsed() >= hold.count() / 2) {
            asked = true;
            midway();
        }
        // A byte of the hello every 100 ms from each slow client: far below what the
        // handshake's bound asks.
        for (const Held& h : held)
            if (h.slow && step < hello.size() &&
                ::send(h.fd, hello.constData() + step, 1, MSG_NOSIGNAL) == 1)
                ++figures.trickledBytes;
        QTest::qWait(100);
    }
    for (const Held& h : held)
        ::close(h.fd);
    return figures;
}

// ---- forged datagrams and the hellos they start ------------------------------------------

// Listens in H on the ports the forged announcements name; each connection (a hello of A) is
// held for a while without an answer, so the hellos that A runs at once can be counted.
class HelloCounter {
public:
    static constexpr quint16 kFirstPort = 30001;
    static constexpr int kPorts = 8;

    bool listen() {
        for (int i = 0; i < kPorts; ++i) {
            auto server = std::make_unique<QTcpServer>();
            if (!server->listen(QHostAddress::AnyIPv4, quint16(kFirstPort + i)))
                return false;
            QObject::connect(server.get(), &QTcpServer::newConnection, server.get(),
                             [this, s = server.get()] { take(*s); });
            m_servers.push_back(std::move(server));
        }
        return true;
    }
    int total() const { return m_total; }
    int mostAtOnce() const { return m_most; }
    int open() const { return m_open; }
    void resetMost() { m_most = m_open; }

private:
    void take(QTcpServer& server) {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++m_total;
            m_most = std::max(m_most, ++m_open);
            auto closed = std::make_shared<bool>(false);
            const auto close = [this, socket, closed] {
                if (*closed)
                    return;
                *closed = true;
                --m_open;
                socket->abort();
                socket->deleteLater();
            };
            QObject::connect(socket, &QTcpSocket::disconnected, socket, close);
            QTimer::singleShot(250, socket, close);
        }
    }

    std::vector<std::unique_ptr<QTcpServer>> m_servers;
    int m_total = 0, m_open = 0, m_most = 0;
};

// A's announcement port, where the forged datagrams go.
sockaddr_in announcementPortOfA() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr(kAddressA.toLatin1().constData());
    to.sin_port = htons(kPort);
    return to;
}

// A datagram socket bound to the `n`th address of the spoofed range (10.202.x.y), made in the
// current namespace; -1 when it could not be made or bound.
int spoofedSocket(int n) {
    const QString source = QStringLiteral("10.202.%1.%2").arg(n / 250).arg(1 + n % 250);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr(source.toLatin1().constData());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One announcement from each of `sources` addresses of the spoofed range, `rounds` times, each
// with a fingerprint and one of the counter's ports of its own; made in the current namespace.
int sendForgedAnnouncements(int sources, int rounds, int firstSource) {
    int sent = 0;
    sockaddr_in to = announcementPortOfA();
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < sources; ++i) {
            const int n = firstSource + i;
            const int fd = spoofedSocket(n);
            if (fd < 0)
                continue;
            const QByteArray fingerprint =
                QByteArray::number(quint64(n) * 2654435761u + quint64(round), 16)
                    .rightJustified(40, 'f');
            const QByteArray datagram =
                "G10|" + fingerprint + "|" +
                QByteArray::number(HelloCounter::kFirstPort + (n + round) % HelloCounter::kPorts);
            if (::sendto(fd, datagram.constData(), std::size_t(datagram.size()), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to) == datagram.size())
                ++sent;
            ::close(fd);
        }
        QTest::qWait(20);
    }
    return sent;
}

// ---- what A keeps -----------------------------------------------------------------------

struct Keepings {
    std::set<QString> outside;           // every path under A's home and working folder
    std::map<QString, QString> gallery;  // item id -> file name
    std::map<QString, qint64> stored;    // storage file -> size
};

// Written by the preferences store beside its file for the moment of a write.
const QRegularExpression kPreferencesTemporary(R"(/preferences\.json\.[A-Za-z0-9]{6}$)");

void listTree(const QString& root, const QString& except, std::set<QString>& into) {
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!except.isEmpty() && (path == except || path.startsWith(except + "/")))
            continue;
        if (!kPreferencesTemporary.match(path).hasMatch())
            into.insert(path);
    }
}

class HostilePeers;

struct Case {
    const char* name;
    // Runs the attack at `scale` (1, then 4), with its own checks of what A answered.
    std::function<void(HostilePeers&, int scale)> attack;
    // The instance the attack goes to: A, or B for the files that B asked H for.
    char victim = 'a';
};

// One line of the group's table.
struct FigureRow {
    std::string name;
    char victim;
    std::size_t answered;
    int failed;
    long medianMs, p99Ms, idleKiB, peakKiB, laterKiB;
    qint64 laterMs; // when `laterKiB` was read, after the attack's end
};

class HostilePeers : public ::testing::TestWithParam<Case> {
public:
    // The setup shared by every case: made by the first, kept to the end of the program.
    struct World {
        QTemporaryDir workFolder; // A's working folder
        std::unique_ptr<NamespaceGroup> net;
        std::unique_ptr<XServer> x;
        std::unique_ptr<XTestWindow> pattern;
        std::unique_ptr<Instance> a, b;
        TestIdentity h;
        QString fingerprintA, fingerprintB, idAForB, idAForH, idBForH;
        QSslCertificate certificateA, certificateB;
        QSslKey keyA, keyB;
        // H as a desktop to B: its description and the capture requests B sends it.
        std::unique_ptr<TlsTestServer> desktopH;
        std::vector<FigureRow> figures;
        QString error;
        int addressTurn = 0;
        std::optional<QByteArray> asanOptions;
        // mDNS on A's side and on H's: H publishes records, A browses them. Without them only
        // the case that publishes fails.
        std::unique_ptr<AvahiDaemon> avahiA, avahiH;
        QString mdnsError;
    };
    static inline std::unique_ptr<World> world;

    static void TearDownTestSuite() {
        if (world && !world->figures.empty()) {
            std::cout << "\nvictim | attack | paired device's requests: answered, failed, median "
                         "ms, p99 ms | victim's resident KiB: before, peak, after (s after the "
                         "attack)\n";
            for (const FigureRow& r : world->figures)
                std::cout << char(std::toupper(r.victim)) << " | " << r.name << " | "
                          << r.answered << ", " << r.failed << ", " << r.medianMs << ", "
                          << r.p99Ms << " | " << r.idleKiB << ", " << r.peakKiB << ", "
                          << r.laterKiB << " (" << r.laterMs / 1000 << ")\n";
            std::cout << std::flush;
        }
        if (world && world->a)
            world->a->stop();
        if (world && world->b)
            world->b->stop();
        world.reset();
    }

protected:
    void SetUp() override {
        if (!world) {
            world = std::make_unique<World>();
            prepare(*world);
            if (world->error.isEmpty())
                seed();
        }
        ASSERT_TRUE(world->error.isEmpty()) << world->error.toStdString();
    }
    void TearDown() override {
        if (HasFailure() && world && world->a) {
            std::cout << world->a->log().right(30000).toStdString() << std::endl;
            std::cout << world->b->log().right(8000).toStdString() << std::endl;
        }
    }

    static void prepare(World& w);
    // A first capture of B, after which whatever a capture leaves in A's home (caches) is there
    // before any attack. (The gallery that every case must keep, H's own screenshots, is in A's
    // stored list from the start: A takes no files it did not ask for.)
    void seed() {
        if (const auto captured = bGetsTheScreenOfA(); !captured)
            world->error = QString::fromUtf8(captured.message());
    }

public:
    Instance& a() { return *world->a; }
    Instance& b() { return *world->b; }
    const TestIdentity& h() { return world->h; }
    QString ns(const char* member) { return world->net->of(QString::fromLatin1(member)); }
    // H's addresses in turn, so that no one of them meets a rate limit within a run.
    QString nextSource() { return hostileAddress(world->addressTurn++); }

    std::vector<Reply> fromH(const std::vector<Request>& requests, int parallel = 16) {
        InNamespace inH(ns("h"));
        return runRequests(requests, h(), parallel);
    }

    // A pre-upload of H to A or B (with H's own pairing id there unless told) of files like
    // `content` (a small picture unless told) under these names.
    Reply preUpload(const QStringList& names, const QString& source,
                    const std::optional<QString>& pairId = {},
                    const QByteArray& content = smallPng(), const QString& to = kAddressA) {
        QJsonObject files;
        for (int i = 0; i < names.size(); ++i) {
            const QString id = QStringLiteral("f%1").arg(i);
            files.insert(id, QJsonObject{{"id", id},
                                         {"fileName", names[i]},
                                         {"size", content.size()},
                                         {"fileType", "image/png"},
                                         {"alias", names[i]}});
        }
        const QByteArray body =
            QJsonDocument(QJsonObject{
                              {"pairId", pairId.value_or(to == kAddressB ? world->idBForH
                                                                         : world->idAForH)},
                              {"files", files}})
                .toJson(QJsonDocument::Compact);
        Request request = makeRequest(withLength(postHead("/corvane/remote/pre-upload"), body.size()), body);
        request.source = source;
        request.label = "pre-upload";
        request.to = to;
        InNamespace inH(ns("h"));
        return runOne(request, h());
    }
    static QByteArray uploadTarget(const Reply& preUpload, const QString& fileId) {
        const QJsonObject answer = QJsonDocument::fromJson(preUpload.body).object();
        return "/corvane/remote/upload?sessionId=" + answer.value("sessionId").toString().toUtf8() +
               "&fileId=" + fileId.toUtf8() + "&token=" +
               answer.value("files").toObject().value(fileId).toString().toUtf8();
    }
    Reply upload(const QByteArray& target, const QString& source,
                 const QByteArray& content = smallPng(), const QString& to = kAddressA) {
        Request request = makeRequest(withLength(postHead(target), content.size()), content);
        request.source = source;
        request.label = "upload";
        request.to = to;
        InNamespace inH(ns("h"));
        return runOne(request, h());
    }

    // B asks H for a screenshot, as its capture tab would: H answers B's look-up and accepts
    // the request, and B then awaits H's session.
    ::testing::AssertionResult bAsksH() {
        const QByteArray ended = "capture ended: " + kAddressH.toUtf8() + " 0";
        const qsizetype endedBefore = b().output().count(ended);
        const auto asked = [&] {
            int n = 0;
            for (const TlsTestServer::Request& r : world->desktopH->requests())
                n += r.target == "/corvane/remote/capture";
            return n;
        };
        const int askedBefore = asked();
        b().writeLine(QStringLiteral("capture %1 %2 %3 0")
                          .arg(kAddressH)
                          .arg(kPort)
                          .arg(h().fingerprint)
                          .toUtf8());
        if (!waitUntil([&] { return b().output().count(ended) > endedBefore; }, 15000,
                       {b().process()}))
            return ::testing::AssertionFailure() << "B's capture request to H did not return";
        if (asked() != askedBefore + 1)
            return ::testing::AssertionFailure() << "H did not get B's capture request";
        return ::testing::AssertionSuccess();
    }

    // What B keeps outside its storage folder, and whether each of its gallery items lies inside.
    std::set<QString> outsideOfB() {
        std::set<QString> outside;
        listTree(b().home(), b().storageFolder(), outside);
        return outside;
    }
    void expectBKeepsWithin(const std::set<QString>& before) {
        const std::set<QString> now = outsideOfB();
        std::vector<QString> added;
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        EXPECT_TRUE(added.empty()) << "new outside B's storage folder: "
                                   << QStringList(added.begin(), added.end()).join(", ").toStdString();
        const QString storage = QDir::cleanPath(b().storageFolder()) + "/";
        for (const QJsonObject& item : b().galleryItems()) {
            const QString path = QFileInfo(b().storageFolder() + "/" +
                                           item.value("fileName").toString())
                                     .absoluteFilePath();
            EXPECT_TRUE(QDir::cleanPath(path).startsWith(storage)) << path.toStdString();
        }
    }

    Keepings keepings() {
        Keepings k;
        listTree(a().home(), a().storageFolder(), k.outside);
        listTree(world->workFolder.path(), {}, k.outside);
        for (const QJsonObject& item : a().galleryItems())
            k.gallery[item.value("id").toString()] = item.value("fileName").toString();
        QDirIterator it(a().storageFolder(), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            k.stored[path] = QFileInfo(path).size();
        }
        return k;
    }

    long residentKiB() {
        // After the attack's last connection has gone and A's loop has had its turns.
        QTest::qWait(300);
        const auto figures = processFigures(a().process()->processId());
        return figures ? figures->residentKiB : -1;
    }

    // B asks A for a capture of its display; the screenshot that arrives must be the pattern.
    ::testing::AssertionResult bGetsTheScreenOfA() {
        std::set<QString> before;
        for (const QJsonObject& item : b().galleryItems())
            before.insert(item.value("id").toString());
        const QByteArray ended = "capture ended: " + kAddressA.toUtf8() + " 0";
        const qsizetype endedBefore = b().output().count(ended);
        b().writeLine(QStringLiteral("capture %1 %2 %3 0")
                          .arg(kAddressA)
                          .arg(kPort)
                          .arg(world->fingerprintA)
                          .toUtf8());
        if (!waitUntil([&] { return b().output().count(ended) > endedBefore; }, 30000,
                       {a().process(), b().process()}))
            return ::testing::AssertionFailure() << "B's capture request did not return";
        QImage received;
        const bool arrived = waitUntil(
            [&] {
                for (const QJsonObject& item : b().galleryItems())
                    if (!before.count(item.value("id").toString())) {
                        received = QImage(b().storageFolder() + "/" +
                                              item.value("fileName").toString(),
                                          "png");
                        return !received.isNull();
                    }
                return false;
            },
            30000, {a().process(), b().process()});
        if (!arrived)
            return ::testing::AssertionFailure() << "no screenshot of A reached B's gallery";
        if (const std::string d = differences(screenPattern(kScreen), received); !d.empty())
            return ::testing::AssertionFailure() << "B's screenshot of A: " << d;
        // A keeps no copy of a capture it sent (its gallery takes none): the file it took goes
        // once the upload is answered.
        if (!waitUntil(
                [&] {
                    return QDir(a().storageFolder())
                        .entryList({QStringLiteral("Screenshot_*")}, QDir::Files)
                        .isEmpty();
                },
                10000, {a().process()}))
            return ::testing::AssertionFailure() << "A kept the file of the capture it sent";
        return ::testing::AssertionSuccess();
    }

    // The check after every attack.
    void expectWhole(const Keepings& before, const char* after) {
        SCOPED_TRACE(after);
        ASSERT_EQ(a().process()->state(), QProcess::Running) << "A died";
        const Keepings now = keepings();
        std::vector<QString> added;
        std::set_difference(now.outside.begin(), now.outside.end(), before.outside.begin(),
                            before.outside.end(), std::back_inserter(added));
        EXPECT_TRUE(added.empty()) << "new outside A's storage folder: "
                                   << QStringList(added.begin(), added.end()).join(", ").toStdString();
        for (const auto& [id, fileName] : before.gallery) {
            const auto found = now.gallery.find(id);
            EXPECT_TRUE(found != now.gallery.end() && found->second == fileName)
                << "gallery item lost: " << fileName.toStdString();
        }
        for (const auto& [path, size] : before.stored)
            EXPECT_EQ(now.stored.count(path) ? now.stored.at(path) : -1, size)
                << "stored file lost or changed: " << path.toStdString();
        // What A keeps lies inside its storage folder, whatever names it was given.
        const QString storage = QDir::cleanPath(a().storageFolder()) + "/";
        for (const auto& [id, fileName] : now.gallery) {
            const QString path = QFileInfo(a().storageFolder() + "/" + fileName).absoluteFilePath();
            EXPECT_TRUE(QDir::cleanPath(path).startsWith(storage)) << path.toStdString();
        }
        EXPECT_TRUE(bGetsTheScreenOfA());
    }
};

// How an instance that did not come up ended, if it did.
QString howItEnded(Instance& instance) {
    QProcess& process = *instance.process();
    if (process.state() != QProcess::NotRunning)
        return QStringLiteral("still running");
    return QStringLiteral("%1 %2 (%3)")
        .arg(process.exitStatus() == QProcess::CrashExit ? QStringLiteral("killed by signal")
                                                         : QStringLiteral("exited with"))
        .arg(process.exitCode())
        .arg(process.errorString());
}

void HostilePeers::prepare(World& w) {
    const auto fail = [&](const QString& why) { w.error = why; };
    const auto notStarted = [&](const QString& what) {
        w.error = what + ": A " + howItEnded(*w.a) + ", B " + howItEnded(*w.b);
    };
    w.net = std::make_unique<NamespaceGroup>(QList<NamespaceGroup::Member>{
        {"a", kAddressA}, {"b", kAddressB}, {"h", kAddressH}});
    if (!w.net->isReady())
        return fail("network namespaces cannot be made here: " + w.net->error());
    const QString nsA = w.net->of("a"), nsH = w.net->of("h");
    for (int i = 0; i < kHostileAddresses; ++i)
        if (!runTool("ip", {"-n", nsH, "addr", "add", hostileAddress(i) + "/24", "dev",
                            NamespaceGroup::interfaceOf("h")})
                 .ok())
            return fail("cannot add H's addresses");
    for (int i = 0; i < kProbeAddresses; ++i)
        if (!runTool("ip", {"-n", nsH, "addr", "add", probeAddress(i) + "/24", "dev",
                            NamespaceGroup::interfaceOf("h")})
                 .ok())
            return fail("cannot add the paired device's addresses");
    for (const QStringList& step :
         {QStringList{"-n", nsH, "route", "add", "local", kSpoofedRange, "dev", "lo"},
          QStringList{"-n", nsA, "route", "add", kSpoofedRange, "via", kAddressH},
          QStringList{"-n", nsH, "route", "add", "local", kOutsideRange, "dev", "lo"},
          QStringList{"-n", nsA, "route", "add", kOutsideRange, "via", kAddressH}})
        if (const auto done = runTool("ip", step); !done.ok())
            return fail("ip " + step.join(' ') + ": " + QString::fromUtf8(done.output));
    // After H's addresses: its daemon publishes its name at every one of them.
    const QString pid = QString::number(::getpid());
    w.avahiA = std::make_unique<AvahiDaemon>(nsA, NamespaceGroup::interfaceOf("a"), "gpa-" + pid);
    w.avahiH = std::make_unique<AvahiDaemon>(nsH, NamespaceGroup::interfaceOf("h"), "gph-" + pid);
    for (const AvahiDaemon* daemon : {w.avahiA.get(), w.avahiH.get()})
        if (!daemon->isReady())
            w.mdnsError += daemon->error() + "\n";
    // Far beyond the connections the larger attacks hold.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    w.h = makeTestIdentity("hostile");

    // A's display lives in A's namespace, the pattern on the whole of it.
    {
        InNamespace inA(nsA);
        w.x = std::make_unique<XServer>(
            QStringList{QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height())});
        if (!w.x->isRunning())
            return fail("Xvfb cannot be started here");
        XTestWindowOptions fullScreen;
        fullScreen.overrideRedirect = true;
        w.pattern = std::make_unique<XTestWindow>(w.x->display(), QPoint(0, 0),
                                                  screenPattern(kScreen), fullScreen);
    }
    if (!w.pattern->show())
        return fail("the pattern is not on A's display");

    if (kQuarantineMiB > 0) {
        w.asanOptions = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", *w.asanOptions + (w.asanOptions->isEmpty() ? "" : ":") +
                                    "quarantine_size_mb=" + QByteArray::number(kQuarantineMiB));
    }
    w.a = std::make_unique<Instance>("A (victim)", nsA);
    w.a->setWorkingDirectory(w.workFolder.path());
    w.b = std::make_unique<Instance>("B (requester)", w.net->of("b"),
                                     testProgram("e2e/capture_requester"), QStringList{});
    // A first start makes each identity; the paired records go in after it.
    if (!w.a->launch({}) || !w.b->launch({}) || !w.a->waitUntilServing() ||
        !w.b->waitUntilServing())
        return notStarted("an instance did not start");
    w.a->stop();
    w.b->stop();
    w.fingerprintA = w.a->preferences().value("fingerprint").toString();
    w.fingerprintB = w.b->preferences().value("fingerprint").toString();
    const QString& fingerprintB = w.fingerprintB;
    QString certificatePath, keyPath;
    if (!w.b->exportIdentity(certificatePath, keyPath))
        return fail("cannot read B's identity");
    w.certificateB = QSslCertificate::fromPath(certificatePath).value(0);
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail("cannot read B's key");
    w.keyB = QSslKey(&keyFile, QSsl::Rsa);
    if (w.certificateB.isNull() || w.keyB.isNull())
        return fail("B's identity does not load");
    // A's own, for the requests of a paired device to B.
    if (!w.a->exportIdentity(certificatePath, keyPath))
        return fail("cannot read A's identity");
    w.certificateA = QSslCertificate::fromPath(certificatePath).value(0);
    QFile keyFileA(keyPath);
    if (!keyFileA.open(QIODevice::ReadOnly))
        return fail("cannot read A's key");
    w.keyA = QSslKey(&keyFileA, QSsl::Rsa);
    if (w.certificateA.isNull() || w.keyA.isNull())
        return fail("A's identity does not load");
    w.idAForB = newRandomId();
    w.idAForH = newRandomId();
    w.idBForH = newRandomId();
    const QString idBForA = newRandomId();
    const auto record = [](QString id, QString fingerprint, QString ip, QString alias,
                           QString pairId) {
        FavoriteDevice device;
        device.id = std::move(id);
        device.fingerprint = std::move(fingerprint);
        device.ip = std::move(ip);
        device.port = kPort;
        device.alias = std::move(alias);
        device.deviceType = DeviceType::mac;
        device.deviceModel = QStringLiteral("macOS");
        device.pairId = std::move(pairId);
        return toJsonText(device);
    };
    QJsonObject prefsA = w.a->preferences();
    prefsA.insert("alias", "Desk A");
    prefsA.insert("devices",
                  QJsonArray{record(w.idAForB, fingerprintB, kAddressB, "Requester B", idBForA),
                             record(w.idAForH, w.h.fingerprint, kAddressH, "Paired H",
                                    newRandomId())});
    QJsonObject prefsB = w.b->preferences();
    prefsB.insert("alias", "Requester B");
    prefsB.insert("include_cursor", false);
    prefsB.insert("devices",
                  QJsonArray{record(idBForA, w.fingerprintA, kAddressA, "Desk A", w.idAForB),
                             record(w.idBForH, w.h.fingerprint, kAddressH, "Paired H",
                                    newRandomId())});
    // H's own screenshots in A's gallery, as two captures that A asked for would have left them.
    QJsonArray galleryA;
    for (const QString& name : {QStringLiteral("from H.png"), QStringLiteral("from H-2.png")}) {
        GalleryItem item;
        item.id = newRandomId();
        item.fileName = name;
        item.timestamp = *DateTime::parseIso("2026-01-02T10:11:12.000Z");
        item.fingerprint = w.h.fingerprint;
        item.alias = QStringLiteral("Paired H");
        galleryA.append(toJsonText(item));
        QDir().mkpath(w.a->storageFolder());
        QFile file(w.a->storageFolder() + "/" + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(smallPng()) != smallPng().size())
            return fail("cannot write H's screenshots into A's storage folder");
    }
    prefsA.insert("gallery_items", galleryA);
    if (!w.a->writePreferences(prefsA) || !w.b->writePreferences(prefsB))
        return fail("cannot write the paired records");
    // A file of its own in A's storage folder that no gallery item names.
    QDir().mkpath(w.a->storageFolder());
    QFile own(w.a->storageFolder() + "/notes.txt");
    if (!own.open(QIODevice::WriteOnly) || own.write("kept\n") != 5)
        return fail("cannot write into A's storage folder");
    own.close();
    if (w.mdnsError.isEmpty())
        w.a->setSystemBus(w.avahiA->busAddress());
    // H as a desktop that B may ask for a screenshot: it describes itself and accepts.
    {
        InNamespace inH(nsH);
        w.desktopH = std::make_unique<TlsTestServer>(w.h);
        if (!w.desktopH->listen(QHostAddress(kAddressH), kPort))
            return fail("H cannot serve as a desktop");
    }
    w.desktopH->setHandler([fingerprint = w.h.fingerprint](const TlsTestServer::Request& r) {
        if (r.target.startsWith("/corvane/remote/info"))
            return TlsTestServer::Reply{
                200, QJsonDocument(QJsonObject{{"alias", "Paired H"},
                                               {"deviceType", "mac"},
                                               {"deviceModel", "macOS"},
                                               {"fingerprint", fingerprint},
                                               {"port", int(kPort)},
                                               {"version", "G10"}})
                         .toJson(QJsonDocument::Compact)};
        if (r.target == "/corvane/remote/capture")
            return TlsTestServer::Reply{200, R"({"message":"OK"})"};
        return TlsTestServer::Reply{404, "{}"};
    });
    if (!w.a->launch(w.x->display()) || !w.b->launch({}) || !w.a->waitUntilServing() ||
        !w.b->waitUntilServing())
        return notStarted("an instance did not start again");
    if (w.asanOptions)
        qputenv("ASAN_OPTIONS", *w.asanOptions);
}

// ---- the attacks ----------------------------------------------------------------------------

const QList<QByteArray> kPostRoutes{"hello",  "pair",   "notify", "capture",
                                    "pre-upload", "upload", "cancel", "show"};

// Every POST route of A at once, each request with the body `make` gives; when `session` is set,
// the upload route goes to a session of H's own instead, on B, which asked H for a screenshot.
std::vector<Reply> everyPostRoute(HostilePeers& t, const std::function<Request(const QByteArray&)>& make,
                                  int rounds, bool session) {
    std::vector<Reply> all;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Request> requests;
        QByteArray uploadTarget = "/corvane/remote/upload?sessionId=s&fileId=f&token=t";
        QString uploadSource = t.nextSource();
        if (session) {
            EXPECT_TRUE(t.bAsksH());
            const Reply prepared = t.preUpload({QStringLiteral("bounded.png")}, uploadSource, {},
                                               smallPng(), kAddressB);
            EXPECT_EQ(prepared.status, 200) << prepared.error.toStdString()
                                            << prepared.body.toStdString();
            uploadTarget = HostilePeers::uploadTarget(prepared, QStringLiteral("f0"));
        }
        for (const QByteArray& route : kPostRoutes) {
            const QByteArray target = route == "upload" ? uploadTarget : "/corvane/remote/" + route;
            Request request = make(target);
            request.source = route == "upload" ? uploadSource : t.nextSource();
            request.label = QString::fromLatin1(route);
            if (route == "upload" && session)
                request.to = kAddressB;
            requests.push_back(std::move(request));
        }
        const auto replies = t.fromH(requests);
        all.insert(all.end(), replies.begin(), replies.end());
    }
    return all;
}

// Every request was refused before the server had taken its whole body: answered with an error,
// or cut off by the server. (A server that has answered discards a bounded part of the rest and
// then closes; a client still sending then may get the reset before it has read the answer.)
void expectRefusedEarly(const std::vector<Reply>& replies, qint64 streamLimit) {
    int answered = 0, cut = 0;
    for (const Reply& reply : replies) {
        const bool refused = reply.status >= 400 && reply.status < 600;
        const bool cutOff = reply.status == 0 && reply.error != kNoReplyInTime;
        EXPECT_TRUE(refused || cutOff)
            << reply.label.toStdString() << ": " << reply.status << " " << reply.error.toStdString()
            << " " << reply.body.left(200).toStdString();
        EXPECT_LT(reply.streamed, streamLimit) << reply.label.toStdString();
        answered += refused;
        cut += cutOff;
    }
    std::cout << "  " << replies.size() << " requests: " << answered << " refused, " << cut
              << " cut off\n";
}

void declaredHugeBodies(HostilePeers& t, int scale) {
    constexpr qint64 kLimit = 16 << 20;
    const auto replies = everyPostRoute(
        t,
        [](const QByteArray& target) {
            Request r = makeRequest(withLength(postHead(target), 1'000'000'000), "{");
            r.stream = Request::Stream::raw;
            r.streamLimit = kLimit;
            return r;
        },
        scale, true);
    expectRefusedEarly(replies, kLimit);
}

void endlessChunkedBodies(HostilePeers& t, int scale) {
    constexpr qint64 kLimit = 16 << 20;
    const auto replies = everyPostRoute(
        t,
        [](const QByteArray& target) {
            Request r = makeRequest(postHead(target, "\r\ntransfer-encoding: chunked"), "1\r\n[\r\n");
            r.stream = Request::Stream::chunked;
            r.streamLimit = kLimit;
            return r;
        },
        scale, true);
    expectRefusedEarly(replies, kLimit);
}

void idleAndSlowConnections(HostilePeers& t, int scale) {
    HeldConnections held;
    PeerAnswer paired;
    const QByteArray info = "GET /corvane/remote/info?deviceId=" +
                            t.world->fingerprintB.toUtf8() + " HTTP/1.1\r\nhost: " +
                            kAddressA.toUtf8() + "\r\n\r\n";
    {
        InNamespace inH(t.ns("h"));
        // 30 from each address, below the server's bound of 32 for one. Meanwhile B, whose
        // certificate is a paired device's, has a place of its own.
        held = holdConnections(300 * scale, 50 * scale, 30, 2500ms, [&] {
            InNamespace inB(t.ns("b"));
            paired = peerRequest(QHostAddress(kAddressA), kPort, t.world->certificateB,
                                 t.world->keyB, info, 5s, QHostAddress(kAddressB));
        });
    }
    std::cout << "  B's request amid them: " << paired.status << " in " << paired.took.count()
              << " ms " << paired.error.toStdString() << "\n";
    EXPECT_EQ(paired.status, 200) << paired.error.toStdString();
    std::cout << "  " << 300 * scale << " idle and " << 50 * scale << " slow: " << held.opened
              << " opened, " << held.refused << " not, " << held.trickledBytes
              << " hello bytes trickled\n";
    EXPECT_EQ(held.opened, 350 * scale);
}

// Bodies that are not what the route reads, sent whole with their length.
std::vector<QByteArray> malformedBodies(bool large) {
    const qint64 limit = large ? 1024 * 1024 : 65'536;
    const QByteArray arrays = QByteArray(limit / 2, '[') + QByteArray(limit / 2, ']');
    QByteArray objects;
    const qint64 levels = (limit - 1) / 6;
    objects = QByteArray("{\"a\":").repeated(levels) + "1" + QByteArray(levels, '}');
    return {arrays,
            objects,
            R"({"pairId":"x","code":1e999999,"captureId":"c","captureMode":1e999999,"files":{}})",
            "1e999999",
            R"({"pairId":5,"code":"minus one","captureId":[],"captureMode":{},"files":[1],"info":true})",
            R"({"pairId":null,"files":null,"info":null,"code":null,"captureId":null})",
            "null",
            "",
            "{\"pairId\":\"\xff\xfe\xc0\x80\",\"files\":{\"\xed\xa0\x80\":{}}}"};
}

void malformedJson(HostilePeers& t, int scale) {
    std::vector<Request> requests;
    for (int round = 0; round < scale; ++round) {
        for (const QByteArray& route : kPostRoutes) {
            const QByteArray target = route == "upload"
                                          ? "/corvane/remote/upload?sessionId=s&fileId=f&token=t"
                                          : "/corvane/remote/" + route;
            for (const QByteArray& body : malformedBodies(route == "pre-upload")) {
                Request r = makeRequest(withLength(postHead(target), body.size()), body);
                r.source = t.nextSource();
                r.label = QString::fromLatin1(route);
                requests.push_back(std::move(r));
            }
        }
        // The one GET route, with queries of the same kinds.
        for (const QByteArray& query : {QByteArray("deviceId=%FF%FE"), QByteArray("deviceId"),
                                        QByteArray("deviceId=") + QByteArray(8000, '['),
                                        QByteArray("%00=%00&&&=")}) {
            Request r = makeRequest("GET /corvane/remote/info?" + query + " HTTP/1.1\r\nhost: x");
            r.source = t.nextSource();
            r.label = "info";
            requests.push_back(std::move(r));
        }
    }
    const auto replies = t.fromH(requests);
    int answered = 0;
    for (const Reply& reply : replies) {
        EXPECT_GT(reply.status, 0) << reply.label.toStdString() << ": " << reply.error.toStdString();
        // Nothing malformed is taken: only the info route answers 200, with A's description.
        if (reply.label != "info") {
            EXPECT_NE(reply.status, 200) << reply.label.toStdString() << " "
                                         << reply.body.left(200).toStdString();
        }
        answered += reply.status > 0;
    }
    std::cout << "  " << replies.size() << " malformed requests, " << answered << " answered\n";
}

// Names that try to leave the storage folder, and one with a line break that tries to forge a
// line of A's log; each offered and uploaded by paired H.
QStringList hostileNames(const QString& outside) {
    return {QStringLiteral("../../x.png"),
            outside + QStringLiteral("/absolute.png"),
            QStringLiteral("a/../../b.png"),
            QStringLiteral("nul") + QChar(0) + QStringLiteral("../../../name.png"),
            QString(4096, QLatin1Char('n')) + QStringLiteral(".png"),
            QStringLiteral("../") + QString(4000, QLatin1Char('d')) + QStringLiteral("/x.png"),
            QStringLiteral("shot\r\n[TCP] FORGED saved and added to Gallery.png")};
}

// What a peer wrote after a line break must stay on the line A began: every line of A's
// output that carries it carries the escaped break before it.
void expectNoForgedLine(const QByteArray& output) {
    QStringList forged;
    int carried = 0;
    for (const QByteArray& line : output.split('\n')) {
        const auto at = line.indexOf("FORGED");
        if (at < 0)
            continue;
        ++carried;
        if (!line.left(at).contains("\\n") && !line.left(at).contains("\\r"))
            forged << QString::fromUtf8(line);
    }
    std::cout << "  " << carried << " lines of A's log carry a peer's line break\n";
    EXPECT_GT(carried, 0) << "the peer's text never reached A's log";
    EXPECT_TRUE(forged.isEmpty()) << forged.join('\n').toStdString();
}

// Each as the screenshot that B asked H for.
void namesLeavingTheFolder(HostilePeers& t, int scale) {
    const qsizetype logFrom = t.b().log().size();
    const QString outside = t.b().home() + "/outside";
    const std::set<QString> outsideBefore = t.outsideOfB();
    int stored = 0;
    for (int round = 0; round < scale; ++round) {
        for (const QString& name : hostileNames(outside)) {
            ASSERT_TRUE(t.bAsksH());
            const QString source = t.nextSource();
            const Reply prepared = t.preUpload({name}, source, {}, smallPng(), kAddressB);
            ASSERT_EQ(prepared.status, 200) << prepared.error.toStdString()
                                            << prepared.body.toStdString();
            const Reply uploaded = t.upload(HostilePeers::uploadTarget(prepared, "f0"), source,
                                            smallPng(), kAddressB);
            // Stored inside, however long or odd the name: an overlong one is shortened.
            EXPECT_EQ(uploaded.status, 200)
                << uploaded.error.toStdString() << uploaded.body.left(300).toStdString();
            EXPECT_FALSE(uploaded.body.contains(t.b().home().toUtf8()));
            stored += uploaded.status == 200;
        }
    }
    std::cout << "  " << stored << " of " << scale * hostileNames(outside).size()
              << " hostile names stored\n";
    if (scale == 1)
        for (const QJsonObject& item : t.b().galleryItems())
            std::cout << "    kept as " << item.value("fileName").toString().left(80).toStdString()
                      << "\n";
    EXPECT_EQ(stored, scale * hostileNames(outside).size());
    t.expectBKeepsWithin(outsideBefore);
    expectNoForgedLine(t.b().log().mid(logFrom));
}

// Files under picture names that are no pictures, and names made to pass for something else,
// each as the screenshot that B asked H for: each is refused with a reply that says why, and
// nothing of it is kept or listed.
void filesThatAreNoPictures(HostilePeers& t, int scale) {
    const std::vector<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("program.png"), "\x7f" "ELF\x02\x01\x01" + QByteArray(57, '\0')},
        {QStringLiteral("page.png"), "<!doctype html><html><body>x</body></html>"},
        {QStringLiteral("scan.png"), QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(56, '\0')},
        {QStringLiteral("empty.png"), QByteArray()},
        {QStringLiteral(".glanceport-0123456789abcdef.uploading"), smallPng()},
        {QStringLiteral("invoice") + QChar(0x202E) + QStringLiteral("gnp.exe"), smallPng()},
    };
    const qsizetype listedBefore = t.b().galleryItems().size();
    int refused = 0;
    for (int round = 0; round < scale; ++round) {
        for (const auto& [name, content] : files) {
            ASSERT_TRUE(t.bAsksH());
            const QString source = t.nextSource();
            const Reply prepared = t.preUpload({name}, source, {}, content, kAddressB);
            ASSERT_EQ(prepared.status, 200) << prepared.body.toStdString();
            const Reply uploaded = t.upload(HostilePeers::uploadTarget(prepared, "f0"), source,
                                            content, kAddressB);
            EXPECT_EQ(uploaded.status, 415) << name.toStdString() << " "
                                            << uploaded.body.left(300).toStdString();
            EXPECT_TRUE(uploaded.body.contains("INVALID_CONTENT")) << uploaded.body.toStdString();
            refused += uploaded.status == 415;
        }
    }
    std::cout << "  " << refused << " of " << scale * files.size() << " files refused\n";
    EXPECT_EQ(t.b().galleryItems().size(), listedBefore) << "a file that is no picture was listed";
    QDirIterator it(t.b().storageFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_FALSE(path.contains("program") || path.contains("page") || path.contains("scan") ||
                     path.contains("empty") || path.contains("uploading") ||
                     path.contains("invoice"))
            << "kept: " << path.toStdString();
    }
}

void pairedMisuse(HostilePeers& t, int scale) {
    const qsizetype logFrom = t.a().log().size();
    const QString fingerprintB = [&] {
        for (const QJsonObject& device : t.a().devices())
            if (device.value("id").toString() == t.world->idAForB)
                return device.value("fingerprint").toString();
        return QString();
    }();
    ASSERT_FALSE(fingerprintB.isEmpty());
    for (int round = 0; round < scale; ++round) {
        // An alias with line breaks: A lists H under it and logs it on one line.
        const QByteArray hello =
            QJsonDocument(QJsonObject{{"alias", "Hostile\n[TCP] FORGED Approved pairing\r\n"},
                                      {"deviceModel", "x\n[Server] FORGED"},
                                      {"deviceType", "mac"},
                                      {"fingerprint", t.h().fingerprint},
                                      {"port", int(kPort)},
                                      {"version", "G10"}})
                .toJson(QJsonDocument::Compact);
        std::vector<Request> requests;
        requests.push_back(makeRequest(withLength(postHead("/corvane/remote/hello"), hello.size()), hello));
        requests.back().label = "hello under a forged alias";
        // Requests that name B's record or B's fingerprint, with H's certificate.
        const QString idB = t.world->idAForB;
        const QList<std::pair<QByteArray, QJsonObject>> asB{
            {"capture", {{"pairId", idB}, {"captureId", newRandomId()}, {"captureMode", 0}}},
            {"notify", {{"pairId", idB}, {"code", -1}, {"text", "x"}}},
            {"pre-upload",
             {{"pairId", idB},
              {"files", QJsonObject{{"f", QJsonObject{{"id", "f"},
                                                      {"fileName", "b.png"},
                                                      {"size", 16},
                                                      {"fileType", "image/png"}}}}}}},
            {"hello",
             {{"alias", "B"}, {"deviceType", "mac"}, {"fingerprint", fingerprintB},
              {"port", int(kPort)}, {"version", "G10"}}},
            {"pair",
             {{"info", QJsonObject{{"alias", "B"},
                                   {"deviceType", "mac"},
                                   {"fingerprint", fingerprintB},
                                   {"port", int(kPort)},
                                   {"version", "G10"}}},
              {"pairId", newTimeBasedId()}}},
        };
        for (const auto& [route, object] : asB) {
            const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
            requests.push_back(makeRequest(withLength(postHead("/corvane/remote/" + route), body.size()), body));
            requests.back().label = "as B: " + QString::fromLatin1(route);
        }
        for (Request& r : requests)
            r.source = t.nextSource();
        const auto replies = t.fromH(requests, 1);
        EXPECT_EQ(replies[0].status, 200) << replies[0].error.toStdString()
                                          << replies[0].body.toStdString();
        for (std::size_t i = 1; i < replies.size(); ++i)
            EXPECT_EQ(replies[i].status, 403)
                << replies[i].label.toStdString() << ": " << replies[i].error.toStdString() << " "
                << replies[i].body.toStdString();

        // In a session that B asked H for: a token used twice, and an upload from another
        // address than the session's.
        ASSERT_TRUE(t.bAsksH());
        const QString source = t.nextSource(), other = t.nextSource();
        const Reply prepared =
            t.preUpload({"first.png", "second.png"}, source, {}, smallPng(), kAddressB);
        ASSERT_EQ(prepared.status, 200) << prepared.body.toStdString();
        const QByteArray first = HostilePeers::uploadTarget(prepared, "f0");
        const QByteArray second = HostilePeers::uploadTarget(prepared, "f1");
        EXPECT_EQ(t.upload(first, source, smallPng(), kAddressB).status, 200);
        const Reply again = t.upload(first, source, smallPng(), kAddressB);
        EXPECT_EQ(again.status, 403) << again.body.toStdString();
        EXPECT_TRUE(again.body.contains("TOKEN_INVALID")) << again.body.toStdString();
        const Reply elsewhere = t.upload(second, other, smallPng(), kAddressB);
        EXPECT_EQ(elsewhere.status, 403) << elsewhere.body.toStdString();
        EXPECT_TRUE(elsewhere.body.contains("Invalid IP address")) << elsewhere.body.toStdString();
        EXPECT_EQ(t.upload(second, source, smallPng(), kAddressB).status, 200);
    }
    expectNoForgedLine(t.a().log().mid(logFrom));
}

void forgedDatagramFlood(HostilePeers& t, int scale) {
    HelloCounter counter;
    int sent = 0;
    {
        InNamespace inH(t.ns("h"));
        ASSERT_TRUE(counter.listen());
        // A new range of sources each time: none of them is within its gap.
        static int firstSource = 0;
        sent = sendForgedAnnouncements(250 * scale, 2, firstSource);
        firstSource += 250 * scale;
    }
    // The hellos the flood started run on, a few at a time, until A's queue is empty: nothing
    // new for a second.
    QElapsedTimer quiet;
    quiet.start();
    int seen = 0;
    waitUntil(
        [&] {
            if (counter.open() > 0 || counter.total() != seen) {
                seen = counter.total();
                quiet.restart();
            }
            return quiet.elapsed() > 1000;
        },
        20000, {t.a().process()});
    std::cout << "  " << sent << " datagrams from " << 250 * scale << " sources: "
              << counter.total() << " hellos, " << counter.mostAtOnce() << " at once\n";
    EXPECT_EQ(sent, 500 * scale);
    EXPECT_GT(counter.total(), 0) << "no hello reached H: the flood did not reach A";
    EXPECT_LE(counter.mostAtOnce(), MulticastService::kMaxDatagramHellos);
}

// Sessions that nobody asked for: H offers A one small picture after another, many at once,
// from many addresses (a paired peer used to push thousands in a row): A asked H for nothing and
// refuses each before a session exists. B, which asked H for one screenshot, takes one session
// and refuses the next.
void sessionsNobodyAskedFor(HostilePeers& t, int scale) {
    const qsizetype listedBefore = t.a().galleryItems().size();
    std::vector<Request> offers;
    for (int i = 0; i < 16 * scale; ++i) {
        const QByteArray body =
            QJsonDocument(
                QJsonObject{{"pairId", HostilePeers::world->idAForH},
                            {"files", QJsonObject{{"f0", QJsonObject{{"id", "f0"},
                                                                     {"fileName", "pushed.png"},
                                                                     {"size", smallPng().size()},
                                                                     {"fileType", "image/png"}}}}}})
                .toJson(QJsonDocument::Compact);
        offers.push_back(
            makeRequest(withLength(postHead("/corvane/remote/pre-upload"), body.size()), body));
        offers.back().source = t.nextSource();
        offers.back().label = "unasked pre-upload";
    }
    int refused = 0;
    for (const Reply& reply : t.fromH(offers)) {
        EXPECT_EQ(reply.status, 403) << reply.error.toStdString() << reply.body.toStdString();
        EXPECT_TRUE(reply.body.contains("No capture requested")) << reply.body.toStdString();
        refused += reply.status == 403;
    }
    EXPECT_EQ(t.a().galleryItems().size(), listedBefore);

    ASSERT_TRUE(t.bAsksH());
    const QString source = t.nextSource();
    const Reply asked = t.preUpload({"asked.png"}, source, {}, smallPng(), kAddressB);
    ASSERT_EQ(asked.status, 200) << asked.body.toStdString();
    EXPECT_EQ(t.upload(HostilePeers::uploadTarget(asked, "f0"), source, smallPng(), kAddressB)
                  .status,
              200);
    const Reply more = t.preUpload({"more.png"}, t.nextSource(), {}, smallPng(), kAddressB);
    EXPECT_EQ(more.status, 403) << more.body.toStdString();
    std::cout << "  " << refused << " of " << offers.size()
              << " unasked sessions refused by A; B took the one it asked for, then refused "
              << more.status << "\n";
}

// What one session may bring, offered to B as the screenshot it asked H for: a pre-upload of
// thousands of small files, and one announcing 100 GB (which would hold the only receive slot
// while trickled), are refused before a session exists; the screenshot that follows is taken.
void oversizedSessions(HostilePeers& t, int scale) {
    for (int round = 0; round < scale; ++round) {
        ASSERT_TRUE(t.bAsksH());
        QStringList names;
        for (int i = 0; i < 3000; ++i)
            names << QStringLiteral("s%1.png").arg(i);
        const Reply many = t.preUpload(names, t.nextSource(), {}, smallPng(), kAddressB);
        EXPECT_EQ(many.status, 413) << many.body.left(200).toStdString();
        EXPECT_TRUE(many.body.contains("Too many files")) << many.body.left(200).toStdString();

        const QByteArray body =
            QJsonDocument(
                QJsonObject{{"pairId", HostilePeers::world->idBForH},
                            {"files", QJsonObject{{"f0", QJsonObject{{"id", "f0"},
                                                                     {"fileName", "huge.png"},
                                                                     {"size", 100e9},
                                                                     {"fileType", "image/png"}}}}}})
                .toJson(QJsonDocument::Compact);
        Request request =
            makeRequest(withLength(postHead("/corvane/remote/pre-upload"), body.size()), body);
        request.source = t.nextSource();
        request.label = "pre-upload of 100 GB";
        request.to = kAddressB;
        Reply huge;
        {
            InNamespace inH(t.ns("h"));
            huge = runOne(request, t.h());
        }
        EXPECT_EQ(huge.status, 413) << huge.body.left(200).toStdString();
        EXPECT_TRUE(huge.body.contains("Files too large")) << huge.body.left(200).toStdString();

        // The refusals took no session and no capture: the screenshot itself still comes in.
        const QString source = t.nextSource();
        const Reply shot = t.preUpload({"shot.png"}, source, {}, smallPng(), kAddressB);
        ASSERT_EQ(shot.status, 200) << shot.body.toStdString();
        EXPECT_EQ(t.upload(HostilePeers::uploadTarget(shot, "f0"), source, smallPng(), kAddressB)
                      .status,
                  200);
    }
}

// One source sends thousands of datagrams with a bad port field a second, and a few more
// sources join in: A writes a line per source and minute, not one per datagram.
void badDatagramLines(HostilePeers& t, int scale) {
    const qsizetype logFrom = t.a().log().size();
    constexpr int kSources = 8;
    static int firstSource = 60000;
    int sent = 0;
    {
        InNamespace inH(t.ns("h"));
        sockaddr_in to = announcementPortOfA();
        for (int i = 0; i < kSources; ++i) {
            const int fd = spoofedSocket(firstSource + i);
            if (fd < 0)
                continue;
            const QByteArray datagram = "G10|" + QByteArray(40, 'e') + "|abc";
            const int count = (i == 0 ? 2500 : 100) * scale;
            for (int k = 0; k < count; ++k) {
                sent += ::sendto(fd, datagram.constData(), std::size_t(datagram.size()), 0,
                                 reinterpret_cast<sockaddr*>(&to), sizeof to) == datagram.size();
                if (k % 200 == 199)
                    QTest::qWait(2); // within the socket's buffer: A reads them all
            }
            ::close(fd);
        }
        firstSource += kSources;
    }
    QTest::qWait(1000);
    const QByteArray output = t.a().log().mid(logFrom);
    const qsizetype lines = output.count("with invalid TCP port abc");
    std::cout << "  " << sent << " bad datagrams from " << kSources << " sources: " << lines
              << " lines\n";
    EXPECT_GT(lines, 0) << "no datagram reached A";
    EXPECT_LE(lines, kSources);
}

// A pair request that leaves after a second, then another: each page closes with its request,
// so the next request is shown at once instead of meeting "Blocked by another session".
void pairRequestsThatLeave(HostilePeers& t, int scale) {
    const qsizetype logFrom = t.a().log().size();
    const QByteArray body =
        QJsonDocument(QJsonObject{{"info", QJsonObject{{"alias", "Stranger"},
                                                       {"deviceType", "mac"},
                                                       {"fingerprint", t.h().fingerprint},
                                                       {"port", int(kPort)},
                                                       {"version", "G10"}}},
                                  {"pairId", newTimeBasedId()}})
            .toJson(QJsonDocument::Compact);
    int refusedAsBusy = 0;
    for (int round = 0; round < 2 * scale; ++round) {
        Request request = makeRequest(withLength(postHead("/corvane/remote/pair"), body.size()), body);
        request.source = t.nextSource();
        request.label = "pair, gone after a second";
        InNamespace inH(t.ns("h"));
        const Reply reply = runRequests({request}, t.h(), 1, 1200ms).front();
        // No answer in the second: the page was up. An answer now is the slot still taken.
        refusedAsBusy += reply.status == 409 || reply.status == 429;
        EXPECT_EQ(reply.status, 0) << round << ": " << reply.body.toStdString();
        QTest::qWait(300);
    }
    const QByteArray output = t.a().log().mid(logFrom);
    std::cout << "  " << 2 * scale << " pair requests that left, " << refusedAsBusy
              << " refused as busy; " << output.count("Declined pairing with Stranger")
              << " pages closed\n";
    EXPECT_EQ(refusedAsBusy, 0);
    // A request brings A's window up, as it should; the pattern that B's captures of A must
    // show goes back on top.
    QTest::qWait(500);
    HostilePeers::world->pattern->raise();
    QTest::qWait(200);
}

// An opaque picture of 5700 x 5700 pixels, a few hundred KB as PNG: 124 MiB once decoded.
const QByteArray& pictureBomb() {
    static const QByteArray png = [] {
        QImage image(5700, 5700, QImage::Format_RGB32);
        image.fill(QColor(0x33, 0x66, 0x99));
        QPainter painter(&image);
        for (int i = 0; i < 40; ++i) {
            painter.setPen(QPen(QColor::fromHsv(i * 9, 200, 230), 40));
            painter.drawEllipse(QPoint(2850, 2850), 70 * i + 40, 50 * i + 40);
        }
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

// Sessions of H one after another, each one picture bomb, while A's window is up. A asked H for
// nothing, so it takes none of them: nothing is stored, no viewer opens, and A's resident size
// stays below twice what it was before. (What a viewer holds of a bomb that arrives as the
// answer to a capture A asked for is bounded by the viewer's own decoding, whose tests show it
// at the size shown.)
void pictureBombs(HostilePeers& t, int scale) {
    const QByteArray& bomb = pictureBomb();
    // The window up, as a user's desktop has it: the viewer then decodes for its size.
    {
        InNamespace inA(t.ns("a"));
        const auto shown = runTool(
            "curl", {"-sk", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST",
                     QStringLiteral("https://127.0.0.1:%1/corvane/remote/show?token=%2")
                         .arg(kPort)
                         .arg(QLatin1String(kAppIdentifier))});
        std::cout << "  A's window asked up: " << shown.output.toStdString() << "\n";
    }
    QTest::qWait(500);
    const long before = t.residentKiB();
    long peak = before;
    const auto sample = [&] {
        if (const auto figures = processFigures(t.a().process()->processId()))
            peak = std::max(peak, figures->residentKiB);
    };
    const qsizetype listedBefore = t.a().galleryItems().size();
    const int sessions = 6 * scale;
    QElapsedTimer clock;
    clock.start();
    int stored = 0;
    for (int i = 0; i < sessions; ++i) {
        const Reply prepared = t.preUpload({QStringLiteral("bomb-%1.png").arg(i)}, t.nextSource(),
                                           {}, bomb);
        EXPECT_EQ(prepared.status, 403) << prepared.body.toStdString();
        EXPECT_TRUE(prepared.body.contains("No capture requested")) << prepared.body.toStdString();
        sample();
    }
    const qint64 sent = clock.elapsed();
    // Anything the sessions set going in A settles within a few seconds.
    for (int i = 0; i < 30; ++i) {
        sample();
        QTest::qWait(100);
    }
    long later = -1;
    if (scale > 1) {
        QTest::qWait(27000);
        later = t.residentKiB();
    }
    std::cout << "  " << stored << " of " << sessions << " picture bombs of " << bomb.size() / 1024
              << " KiB stored (" << sent << " ms); resident " << before << " KiB before, " << peak
              << " KiB at most" << (later >= 0 ? ", " + std::to_string(later) + " KiB 30 s after" : "")
              << "\n";
    EXPECT_EQ(t.a().galleryItems().size(), listedBefore + stored);
    EXPECT_LT(peak, 2 * before) << "A's memory grew with what H sent";
    HostilePeers::world->pattern->raise();
    QTest::qWait(200);
}

// Text of words drawn from a small list: it deflates about tenfold, below the ratio at which the
// toolkit's own inflation gives up.
QByteArray wordyText(qsizetype size) {
    static const char* const words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ",
                                        "foxtrot ", "golf ", "hotel ", "india ", "juliett ",
                                        "kilo ", "lima ", "mike ", "november ", "oscar ", "papa "};
    QByteArray text;
    text.reserve(size + 16);
    quint32 state = 46;
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        text += words[state >> 28];
    }
    text.truncate(size);
    return text;
}

// H names itself in datagrams, from `scale` × 2 addresses of its own, and answers each hello of
// A with a deflated body far longer than A reads once inflated: half of them a bomb (64 MiB of
// one byte, a thousandfold), half wordy text (16 MiB, tenfold). Every hello fails, and A's
// resident size never comes near what a whole answer would take (when the toolkit inflated
// answers, each wordy one cost A its 16 MiB before the client had counted a byte).
void compressedHelloAnswers(HostilePeers& t, int scale) {
    static const QByteArray bomb = qCompress(QByteArray(64 << 20, '['), 9).mid(4);
    static const QByteArray wordy = qCompress(wordyText(16 << 20), 6).mid(4);
    const TestIdentity identity = makeTestIdentity("inflating");
    std::vector<std::unique_ptr<HostileAnswerServer>> servers;
    for (const QByteArray* body : {&bomb, &wordy}) {
        auto server = std::make_unique<HostileAnswerServer>(identity);
        HostileAnswerServer::Answer answer;
        answer.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: "
                      "deflate\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body->size());
        answer.body = HostileAnswerServer::Body::fixed;
        answer.fixed = *body;
        server->setAnswer(answer);
        servers.push_back(std::move(server));
    }
    const long before = t.residentKiB();
    const qsizetype logFrom = t.a().log().size();
    const int sources = 2 * scale;
    {
        InNamespace inH(t.ns("h"));
        for (auto& server : servers)
            ASSERT_TRUE(server->listen(QHostAddress::AnyIPv4, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = inet_addr(kAddressA.toLatin1().constData());
        to.sin_port = htons(kPort);
        for (int i = 0; i < sources; ++i) {
            const QByteArray datagram = "G10|" + identity.fingerprint.toUtf8() + "|" +
                                        QByteArray::number(servers[i % 2]->port());
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = inet_addr(t.nextSource().toLatin1().constData());
            EXPECT_TRUE(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                        ::sendto(fd, datagram.constData(), std::size_t(datagram.size()), 0,
                                 reinterpret_cast<sockaddr*>(&to), sizeof to) == datagram.size());
            if (fd >= 0)
                ::close(fd);
        }
    }
    const QByteArray failed = "[TCP] Failed /HELLO to ";
    QByteArrayList failures;
    long peak = before;
    waitUntil(
        [&] {
            if (const auto figures = processFigures(t.a().process()->processId()))
                peak = std::max(peak, figures->residentKiB);
            failures.clear();
            for (const QByteArray& line : t.a().log().mid(logFrom).split('\n'))
                if (line.contains(failed))
                    failures << line.mid(line.indexOf(failed));
            return failures.size() >= sources;
        },
        20000, {t.a().process()});
    std::set<QByteArray> reasons;
    for (const QByteArray& failure : failures)
        reasons.insert(failure.mid(failure.indexOf(": ") + 2).left(120));
    std::cout << "  " << servers[0]->requests() + servers[1]->requests()
              << " hellos answered with " << bomb.size() << " bytes inflating to 64 MiB or "
              << wordy.size() << " inflating to 16 MiB; resident " << before << " KiB before, "
              << peak << " KiB at most; failed with:";
    for (const QByteArray& reason : reasons)
        std::cout << " \"" << reason.toStdString() << "\"";
    std::cout << "\n";
    EXPECT_EQ(failures.size(), sources) << failures.join('\n').toStdString();
    EXPECT_LT(peak, before + 32 * 1024);
}

// One announcement of `fingerprint` at `port` from `source`, an address of the current
// namespace, to A's listener.
bool sendAnnouncement(const QString& source, const QString& fingerprint, quint16 port) {
    const QByteArray datagram = "G10|" + fingerprint.toUtf8() + "|" + QByteArray::number(port);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr(source.toLatin1().constData());
    to.sin_addr.s_addr = inet_addr(kAddressA.toLatin1().constData());
    to.sin_port = htons(kPort);
    const bool sent = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                      ::sendto(fd, datagram.constData(), std::size_t(datagram.size()), 0,
                               reinterpret_cast<sockaddr*>(&to), sizeof to) == datagram.size();
    ::close(fd);
    return sent;
}

// H names itself in datagrams from `scale` × 4 addresses, and asks for A's info from as many
// more with an announcement of its own, after which A asks for H's info in turn (as it asks a
// device that a range scan or a look-up by address found). Every hello and every info request
// of A is answered with a plain body that never ends (256 MiB, each at the pace A reads). A
// stops reading each at its answer bound: the hellos fail saying so, the info requests end
// long before their answers would, nothing is listed, and A's resident size never comes near
// what the answers would take.
void endlessAnswers(HostilePeers& t, int scale) {
    constexpr qint64 kAnswerBytes = 256 << 20;
    const TestIdentity identity = makeTestIdentity("endless");
    HostileAnswerServer::Answer answer;
    answer.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close";
    answer.body = HostileAnswerServer::Body::endless;
    answer.maxBytes = kAnswerBytes;
    HostileAnswerServer hellos(identity), infos(identity);
    hellos.setAnswer(answer);
    infos.setAnswer(answer);
    const long before = t.residentKiB();
    const qsizetype logFrom = t.a().log().size();
    const int count = 4 * scale;
    {
        InNamespace inH(t.ns("h"));
        ASSERT_TRUE(hellos.listen(QHostAddress::AnyIPv4, 0));
        ASSERT_TRUE(infos.listen(QHostAddress::AnyIPv4, 0));
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(sendAnnouncement(t.nextSource(), identity.fingerprint, hellos.port()));
    }
    std::vector<Request> asks;
    for (int i = 0; i < count; ++i) {
        asks.push_back(
            makeRequest("GET /corvane/remote/info?deviceId=" + identity.fingerprint.toUtf8() +
                        "&announce=true&port=" + QByteArray::number(infos.port()) +
                        " HTTP/1.1\r\nhost: " + kAddressA.toUtf8()));
        asks.back().source = t.nextSource();
        asks.back().label = "info with an announcement";
    }
    for (const Reply& reply : t.fromH(asks))
        EXPECT_EQ(reply.status, 200) << reply.error.toStdString() << reply.body.toStdString();

    const QByteArray failed = "[TCP] Failed /HELLO to ";
    const QByteArray announced = "[TCP] Received /INFO from ";
    QByteArrayList failures;
    int heard = 0;
    long peak = before;
    const bool settled = waitUntil(
        [&] {
            if (const auto figures = processFigures(t.a().process()->processId()))
                peak = std::max(peak, figures->residentKiB);
            failures.clear();
            heard = 0;
            for (const QByteArray& line : t.a().log().mid(logFrom).split('\n')) {
                if (line.contains(failed))
                    failures << line.mid(line.indexOf(failed));
                heard += line.contains(announced);
            }
            return failures.size() >= count && infos.requests() >= count &&
                   hellos.openConnections() == 0 && infos.openConnections() == 0;
        },
        30000, {t.a().process()});
    std::set<QByteArray> reasons;
    for (const QByteArray& failure : failures)
        reasons.insert(failure.mid(failure.indexOf(": ") + 2).left(120));
    const int answers = hellos.requests() + infos.requests();
    const qint64 sent = hellos.bodyBytesSent() + infos.bodyBytesSent();
    std::cout << "  " << hellos.requests() << " hellos and " << infos.requests()
              << " info requests answered endlessly, " << sent / std::max(answers, 1) / 1024
              << " KiB sent for each on average; resident " << before << " KiB before, " << peak
              << " KiB at most; hellos failed with:";
    for (const QByteArray& reason : reasons)
        std::cout << " \"" << reason.toStdString() << "\"";
    std::cout << "\n";
    EXPECT_TRUE(settled) << hellos.openConnections() + infos.openConnections()
                         << " answers still open";
    EXPECT_EQ(heard, count);
    EXPECT_EQ(hellos.requests(), count);
    EXPECT_EQ(infos.requests(), count);
    EXPECT_EQ(failures.size(), count) << failures.join('\n').toStdString();
    EXPECT_EQ(reasons, std::set<QByteArray>{"Answer larger than " +
                                            QByteArray::number(kPeerAnswerLimit) + " bytes"});
    // What a connection holds in its buffers on both sides is a few MiB; an answer read to its
    // end would be all of it.
    EXPECT_LT(sent, qint64(answers) * (16 << 20));
    EXPECT_FALSE(t.a().log().mid(logFrom).contains("[TCP] Discovered "))
        << t.a().log().mid(logFrom).toStdString();
    // Under the sanitizer the freed buffers of 32 answers fill its quarantine first.
    EXPECT_LT(peak, before + (32 + kQuarantineMiB) * 1024);
}

// Takes connections at every address of H on one port, recording the address each was made to,
// and closes them at once: a hello there fails.
class DialRecorder {
public:
    bool listen() {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_dialled << socket->localAddress().toString();
                socket->abort();
                socket->deleteLater();
            }
        });
        return m_server.listen(QHostAddress::AnyIPv4, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    const QStringList& dialled() const { return m_dialled; }
    void clear() { m_dialled.clear(); }

private:
    QTcpServer m_server;
    QStringList m_dialled;
};

// H publishes `scale` services by mDNS whose "ip4" record names an address outside the LAN,
// reachable from A (a connection from A's namespace proves it first), with a listener there on
// the service's port. The resolve finds each service at one of H's own addresses: A tries that
// one, and says which it tried once its hello failed, but never dials the outside address
// that only the record claims. (The hello at H's own address fails, so A would go on to the
// record's address next if it were among those it tries.)
void txtAddressOutside(HostilePeers& t, int scale) {
    ASSERT_TRUE(t.world->mdnsError.isEmpty()) << t.world->mdnsError.toStdString();
    static int serial = 0;
    struct Service {
        QString name, outside;
        DialRecorder listener;
        QProcess publisher;
        QString tried;
    };
    std::vector<std::unique_ptr<Service>> services;
    const qsizetype logFrom = t.a().log().size();
    for (int i = 0; i < scale; ++i) {
        auto service = std::make_unique<Service>();
        ++serial;
        service->name = QStringLiteral("outside-%1").arg(serial);
        service->outside = QStringLiteral("203.0.113.%1").arg(1 + serial % 250);
        {
            InNamespace inH(t.ns("h"));
            ASSERT_TRUE(service->listener.listen());
        }
        bool reachable = false;
        {
            InNamespace inA(t.ns("a"));
            QTcpSocket probe;
            probe.setProxy(QNetworkProxy::NoProxy);
            probe.connectToHost(service->outside, service->listener.port());
            reachable = probe.waitForConnected(5000);
        }
        ASSERT_TRUE(reachable) << service->outside.toStdString() << " is not reachable from A";
        ASSERT_TRUE(waitUntil(
            [&] { return service->listener.dialled().contains(service->outside); }, 5000, {}));
        service->listener.clear();
        const QString fingerprint = QString::fromLatin1(
            QCryptographicHash::hash(service->name.toUtf8(), QCryptographicHash::Sha1).toHex());
        t.world->avahiH->startTool(service->publisher, "avahi-publish",
                                   {"-s", service->name, kMdnsServiceType,
                                    QString::number(service->listener.port()), "v=G10",
                                    "fp=" + fingerprint, "ip4=" + service->outside});
        services.push_back(std::move(service));
    }
    // H's daemon probes each name before it holds it, all of them at once.
    for (auto& service : services) {
        QProcess& publisher = service->publisher;
        ASSERT_TRUE(waitUntil([&] { return publisher.peek(4096).contains("Established"); }, 20000,
                              {&publisher}))
            << publisher.readAll().toStdString();
    }
    // Once A has tried every address it took from a record, it says which.
    const auto allTried = [&] {
        const QByteArray log = t.a().log().mid(logFrom);
        bool all = true;
        for (auto& service : services) {
            const QByteArray said =
                "[mDNS] Could not verify any endpoint for " + service->name.toUtf8() + " in ";
            const auto at = log.indexOf(said);
            if (at >= 0) {
                const auto from = at + said.size();
                service->tried =
                    QString::fromUtf8(log.mid(from, log.indexOf('\n', from) - from)).trimmed();
            }
            all = all && at >= 0;
        }
        return all;
    };
    const bool tried = waitUntil(allTried, 30000, {t.a().process()});
    waitUntil([] { return false; }, 500, {t.a().process()}); // nothing more may follow
    int outsideDials = 0, ownDials = 0;
    for (auto& service : services) {
        const int outside = int(service->listener.dialled().count(service->outside));
        outsideDials += outside;
        ownDials += int(service->listener.dialled().size()) - outside;
        std::cout << "  " << service->name.toStdString() << " (ip4 "
                  << service->outside.toStdString() << "): A tried \""
                  << service->tried.toStdString() << "\", dialled "
                  << service->listener.dialled().join(',').toStdString() << "\n";
        SCOPED_TRACE(service->name.toStdString());
        EXPECT_EQ(outside, 0);
        EXPECT_FALSE(service->tried.isEmpty());
        for (const QString& address : service->tried.split(',')) {
            EXPECT_TRUE(address.startsWith("10.201.46.")) << address.toStdString();
            EXPECT_TRUE(service->listener.dialled().contains(address)) << address.toStdString();
        }
        service->publisher.terminate();
        service->publisher.waitForFinished(5000);
    }
    std::cout << "  " << services.size() << " records with an outside address: " << outsideDials
              << " dials there, " << ownDials << " at H's own addresses\n";
    EXPECT_TRUE(tried) << t.a().log().mid(logFrom).toStdString();
}

TEST_P(HostilePeers, TheVictimStaysWholeAfterTheAttack) {
    const Case& c = GetParam();
    ASSERT_EQ(a().process()->state(), QProcess::Running);
    QElapsedTimer clock;
    clock.start();
    const Keepings before = keepings();
    const long idle = residentKiB();
    Instance& victim = c.victim == 'b' ? b() : a();
    const long victimIdle = c.victim == 'b' ? processFigures(victim.process()->processId())
                                                  .value_or(ProcessFigures{})
                                                  .residentKiB
                                            : idle;
    // A paired device asks the victim for its info throughout: as B asks A, as A asks B.
    PairedProbe::Asker asker;
    if (c.victim == 'b') {
        asker = {ns("h"), kAddressB, world->certificateA, world->keyA, world->fingerprintA,
                 victim.process()->processId()};
    } else {
        asker = {ns("h"), kAddressA, world->certificateB, world->keyB, world->fingerprintB,
                 victim.process()->processId()};
    }
    auto probe = std::make_unique<PairedProbe>(asker);
    c.attack(*this, 1);
    const long afterN = residentKiB();
    c.attack(*this, 4);
    const long after4N = residentKiB();
    const qint64 attacked = clock.elapsed();
    const PairedProbe::Figures seen = probe->stop();
    expectWhole(before, c.name);
    std::cout << c.name << ": resident " << idle << " KiB before, " << afterN << " after N, "
              << after4N << " after 4N; attacks " << attacked << " ms, check "
              << clock.elapsed() - attacked << " ms" << std::endl;
    // The victim's memory some time after the attack: 30 s when the figures are asked for
    // (GP_HOSTILE_FIGURES=1), else right after the check.
    if (qEnvironmentVariableIntValue("GP_HOSTILE_FIGURES") == 1)
        waitUntil([&] { return clock.elapsed() >= attacked + 30000; }, 31000,
                  {a().process(), b().process()});
    const long later =
        processFigures(victim.process()->processId()).value_or(ProcessFigures{}).residentKiB;
    world->figures.push_back(FigureRow{c.name, c.victim, seen.tookMs.size(), seen.failed,
                                       percentile(seen.tookMs, 0.5), percentile(seen.tookMs, 0.99),
                                       victimIdle, c.victim == 'b' ? seen.peakKiB : std::max(seen.peakKiB, after4N), later,
                                       clock.elapsed() - attacked});
    std::cout << "  the paired device's requests to " << char(std::toupper(c.victim)) << ": "
              << seen.tookMs.size() << " answered, " << seen.failed << " not, median "
              << percentile(seen.tookMs, 0.5) << " ms, p99 " << percentile(seen.tookMs, 0.99)
              << " ms; its resident size at most " << seen.peakKiB << " KiB, " << later
              << " KiB " << (clock.elapsed() - attacked) / 1000 << " s after" << std::endl;
    if (!seen.errors.isEmpty())
        std::cout << "  its failures: " << seen.errors.join("; ").toStdString() << std::endl;
    // Growth with the attack's size is what must stay bounded; a fall is the allocator giving
    // memory back (under the sanitizer, tens of MiB after the large bodies of the cases before).
    EXPECT_LT(after4N - afterN, kMarginKiB);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostilePeers,
    ::testing::Values(Case{"declared 1 GB bodies", declaredHugeBodies},
                      Case{"endless chunked bodies", endlessChunkedBodies},
                      Case{"idle and slow connections", idleAndSlowConnections},
                      Case{"malformed JSON", malformedJson},
                      Case{"sessions nobody asked for", sessionsNobodyAskedFor},
                      Case{"names leaving the folder", namesLeavingTheFolder, 'b'},
                      Case{"files that are no pictures", filesThatAreNoPictures, 'b'},
                      Case{"oversized sessions", oversizedSessions, 'b'},
                      Case{"bad datagram lines", badDatagramLines},
                      Case{"pair requests that leave", pairRequestsThatLeave},
                      Case{"picture bombs", pictureBombs},
                      Case{"paired misuse", pairedMisuse},
                      Case{"forged datagram flood", forgedDatagramFlood},
                      Case{"compressed hello answers", compressedHelloAnswers},
                      Case{"endless answers", endlessAnswers},
                      Case{"TXT address outside the network", txtAddressOutside}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
