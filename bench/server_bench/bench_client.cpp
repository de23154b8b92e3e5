/*
 * Puts load on the server over loopback and reports it on stdout in "ready" and "result" lines,
 * which the parent process reads. The request and holding modes build Workers whose callbacks
 * count into locals of the mode's function; the event loop runs inside that function, so those
 * locals outlive the callbacks it delivers. The attack modes instead run a test::Attack beside one
 * peer's separate requests and time only the latter. A QCoreApplication must exist before
 * runClient is called, because the modes run and exit its event loop.
 */
#include "bench_client.h"

#include "support/hostile_server_tools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace gp::bench {

namespace {
// Sources spread over loopback addresses: one address may hold only 32 connections.
QHostAddress sourceAddress(int index) {
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(1 + index / 30));
}

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    // Stdout is a pipe to the parent and so fully buffered: without the flush a "ready" line would
    // stay here while the parent waits for it.
    std::fflush(stdout);
}

// One kept-alive connection that sends a request whenever the last reply is complete.
class Worker : public QObject {
public:
    Worker(quint16 port, int index, QByteArray request) : m_request(std::move(request)) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The benchmark's server presents a self-signed certificate made for the run, which normal
        // verification would reject.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket.setSslConfiguration(tls);
        m_socket.setProxy(QNetworkProxy::NoProxy);
        // The source address has to be fixed before connecting; afterwards the system has already
        // chosen one.
        m_socket.bind(sourceAddress(index));
        connect(&m_socket, &QSslSocket::encrypted, this, [this] {
            m_open = true;
            if (onOpen)
                onOpen();
        });
        connect(&m_socket, &QSslSocket::readyRead, this, &Worker::onData);
        connect(&m_socket, &QSslSocket::disconnected, this, [this] {
            m_open = false;
            if (onClosed)
                onClosed();
        });
        // Only starts the connection. The handshake finishes in the event loop, so callbacks
        // assigned right after construction are in place before onOpen is due.
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }

    void send() {
        // One clock per connection, restarted by each send: the latency is right only while a
        // single request is outstanding, so callers send again from onOpen or onReply.
        m_clock.start();
        m_socket.write(m_request);
    }
    void sendRaw(const QByteArray& bytes) { m_socket.write(bytes); }
    bool isOpen() const { return m_open; }

    std::function<void()> onOpen, onClosed;
    std::function<void(int status, qint64 nanos)> onReply;

private:
    // Collects bytes until a whole reply is there, since one read may hold part of a reply or more
    // than one. With the blank line at offset 100 and a content-length of 12, the reply is
    // complete at 100 + 4 + 12 = 116 bytes. A reply without that header counts as having no body.
    void onData() {
        m_buffer += m_socket.readAll();
        while (true) {
            const auto end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Matches the lower-case spelling only. The comparison with `end` below keeps text in
            // a body from being taken for the header.
            const auto lengthAt = m_buffer.indexOf("content-length: ");
            qsizetype length = 0;
            if (lengthAt >= 0 && lengthAt < end)
                length =
                    m_buffer.mid(lengthAt + 16, m_buffer.indexOf("\r\n", lengthAt) - lengthAt - 16)
                        .toLongLong();
            if (m_buffer.size() < end + 4 + length)
                return;
            // The status code follows the nine characters of "HTTP/1.1 ".
            const int status = m_buffer.mid(9, 3).toInt();
            // Removed before the callback, which may send the next request, so the buffer then
            // starts at the next reply.
            m_buffer.remove(0, end + 4 + length);
            if (onReply)
                onReply(status, m_clock.nsecsElapsed());
        }
    }

    QSslSocket m_socket;
    QByteArray m_request;
    QByteArray m_buffer;
    QElapsedTimer m_clock;
    bool m_open = false;
};

QByteArray infoRequest() {
    return "GET /corvane/remote/info?deviceId=bench HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n";
}

int sequential(quint16 port, int requests, int connections) {
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<qint64> latencies;
    latencies.reserve(requests);
    int sent = 0, opened = 0, failed = 0;
    QElapsedTimer wall;
    for (int i = 0; i < connections; ++i) {
        auto worker = std::make_unique<Worker>(port, i, infoRequest());
        // The Worker lives on the heap, so this pointer stays valid when the vector grows or takes
        // over ownership.
        Worker* w = worker.get();
        w->onOpen = [&, w] {
            // The rate's clock starts when the last connection has opened, which keeps that
            // handshake out of the time.
            if (++opened == connections)
                wall.start();
            if (sent < requests) {
                ++sent;
                w->send();
            }
        };
        w->onReply = [&, w](int status, qint64 nanos) {
            latencies.push_back(nanos);
            failed += status == 200 ? 0 : 1;
            // `sent` is a budget shared by all connections. Once it is used up, others may still
            // await replies, so the loop ends only when the number of latencies reaches
            // `requests`.
            if (sent < requests) {
                ++sent;
                w->send();
            } else if (static_cast<int>(latencies.size()) == requests) {
                QCoreApplication::exit(0);
            }
        };
        workers.push_back(std::move(worker));
    }
    // Ends a run that stalls, for example on a lost connection; the result line then covers the
    // replies received so far.
    QTimer::singleShot(120000, [] { QCoreApplication::exit(1); });
    const int rc = QCoreApplication::exec();
    const double seconds = wall.nsecsElapsed() / 1e9;
    std::sort(latencies.begin(), latencies.end());
    // Nearest-rank lookup in the sorted list, from nanoseconds to milliseconds: with 5000 replies,
    // q = 0.5 reads index 2500. The clamp keeps q = 1 inside the list.
    const auto at = [&](double q) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(latencies.size() - 1,
                                        static_cast<std::size_t>(q * latencies.size()))] /
                         1e6;
    };
    say(QStringLiteral("result requests=%1 non200=%2 rps=%3 median_ms=%4 p99_ms=%5")
            .arg(latencies.size())
            .arg(failed)
            .arg(latencies.size() / seconds, 0, 'f', 0)
            .arg(at(0.5), 0, 'f', 3)
            .arg(at(0.99), 0, 'f', 3));
    return rc;
}

// Index 0 gives all eight connections the same source address, so a limit per address sees one
// client. Each sends again on any reply, which keeps at most eight requests in flight; a
// connection that closes is not reopened.
int flood(quint16 port, int milliseconds) {
    std::vector<std::unique_ptr<Worker>> workers;
    int refused = 0, other = 0;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < 8; ++i) {
        auto worker = std::make_unique<Worker>(port, 0, infoRequest());
        Worker* w = worker.get();
        w->onOpen = [w] { w->send(); };
        w->onReply = [&, w](int status, qint64) {
            (status == 429 ? refused : other)++;
            w->send();
        };
        workers.push_back(std::move(worker));
    }
    QTimer::singleShot(milliseconds, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    const double seconds = wall.nsecsElapsed() / 1e9;
    say(QStringLiteral("result refused=%1 answered=%2 refused_per_s=%3")
            .arg(refused)
            .arg(other)
            .arg(refused / seconds, 0, 'f', 0));
    return 0;
}

// Opens the connections; in overlimit mode each then sends a hello whose body is one byte over
// the limit (half with a declared length, half chunked).
int holdConnections(quint16 port, int connections, bool overLimit) {
    std::vector<std::unique_ptr<Worker>> workers;
    int opened = 0, replies = 0, closed = 0;
    const QByteArray body(65537, 'x');
    for (int i = 0; i < connections; ++i) {
        auto worker = std::make_unique<Worker>(port, i, QByteArray());
        Worker* w = worker.get();
        w->onOpen = [&, w, i] {
            ++opened;
            if (overLimit) {
                const QByteArray head =
                    "POST /corvane/remote/hello HTTP/1.1\r\nhost: 127.0.0.1\r\n";
                // Both forms carry the same 65537 bytes; the chunked one announces them as
                // hexadecimal 10001 and ends with the zero-size chunk.
                if (i % 2 == 0)
                    w->sendRaw(head + "content-length: 65537\r\n\r\n" + body);
                else
                    w->sendRaw(head + "transfer-encoding: chunked\r\n\r\n" +
                               QByteArray::number(body.size(), 16) + "\r\n" + body +
                               "\r\n0\r\n\r\n");
            }
            if (!overLimit && opened == connections)
                say(QStringLiteral("ready open=%1").arg(opened));
        };
        // In overlimit mode "ready" waits for as many replies as connections, so the parent
        // measures after the bodies were answered, not merely sent.
        w->onReply = [&](int, qint64) {
            if (++replies == connections)
                say(QStringLiteral("ready replies=%1").arg(replies));
        };
        w->onClosed = [&] { ++closed; };
        workers.push_back(std::move(worker));
    }
    // The parent ends this process once it has measured.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    QCoreApplication::exec();
    // Reached only through the timer, when the parent has not ended the process: the counts then
    // show how far the connections got.
    say(QStringLiteral("result opened=%1 closed=%2").arg(opened).arg(closed));
    return 0;
}
// An attack from 16 loopback addresses while a peer asks for info on a new connection every
// 100 ms; prints the peer's latency percentiles.
int attack(quint16 port, test::Attack::Kind kind, int sources, int perSource, int milliseconds) {
    test::AttackOptions options;
    options.target = QHostAddress::LocalHost;
    options.port = port;
    for (int i = 0; i < sources; ++i)
        options.sources << QHostAddress(QStringLiteral("127.0.2.%1").arg(1 + i));
    options.perSource = perSource;
    options.duration = std::chrono::milliseconds(milliseconds);
    test::Attack running(kind, options);
    QElapsedTimer wall;
    wall.start();
    std::vector<qint64> took;
    int unserved = 0;
    QMap<int, int> statuses;
    const QByteArray request = infoRequest();
    while (wall.elapsed() < milliseconds) {
        // The peer's address lies outside the 127.0.2.x range of the load, so limits kept per
        // address do not mix the two.
        const auto answer =
            test::peerRequest(QHostAddress::LocalHost, port, QSslCertificate(), QSslKey(), request,
                              std::chrono::seconds(5), QHostAddress(QStringLiteral("127.0.3.1")));
        // Served is answered at all: what the route answers (this server is not discoverable,
        // so 404, and 429 once the peer asked too often) is not the server's latency.
        if (answer.status > 0) {
            took.push_back(answer.took.count());
            ++statuses[answer.status];
        } else {
            ++unserved;
        }
        // The pause follows the answer, so the interval is the answer's time plus 100 ms, and this
        // thread's events are handled meanwhile.
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
    std::sort(took.begin(), took.end());
    const auto at = [&](double q) {
        // With no request served the percentiles print as -1, which cannot be mistaken for a
        // latency.
        return took.empty()
                   ? -1
                   : took[std::min(took.size() - 1, static_cast<std::size_t>(q * took.size()))];
    };
    say(QStringLiteral("result peer served=%1 unserved_5s=%2 p50_ms=%3 p90_ms=%4 p99_ms=%5 "
                       "max_ms=%6 attack_connections=%7 statuses=%8")
            .arg(took.size())
            .arg(unserved)
            .arg(at(0.5))
            .arg(at(0.9))
            .arg(at(0.99))
            .arg(took.empty() ? -1 : took.back())
            .arg(running.connectionsOpened())
            .arg([&] {
                // Builds a list such as "404x3,429x5", in ascending order of status because QMap
                // iterates by key.
                QStringList out;
                for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
                    out << QStringLiteral("%1x%2").arg(it.key()).arg(it.value());
                return out.join(QLatin1Char(','));
            }()));
    return 0;
}
} // namespace

// A missing argument reads as an empty string and becomes 0: "idle" without a count opens nothing
// and ends on its 60 s timer. An unknown mode returns 2 without printing.
int runClient(const QStringList& args) {
    const QString mode = args.value(0);
    const auto port = static_cast<quint16>(args.value(1).toInt());
    if (mode == QLatin1String("sequential"))
        return sequential(port, args.value(2).toInt(), args.value(3).toInt());
    if (mode == QLatin1String("flood"))
        return flood(port, args.value(2).toInt());
    if (mode == QLatin1String("idle"))
        return holdConnections(port, args.value(2).toInt(), false);
    if (mode == QLatin1String("overlimit"))
        return holdConnections(port, args.value(2).toInt(), true);
    // 16 sources with 32 connections each make 512; the slow bodies below use 9 sources, hence
    // 288.
    if (mode == QLatin1String("handshake-flood"))
        return attack(port, test::Attack::Kind::HandshakeFlood, 16, 32, args.value(2).toInt());
    if (mode == QLatin1String("slow-bodies"))
        return attack(port, test::Attack::Kind::SlowBodies, 9, 32, args.value(2).toInt());
    return 2;
}

} // namespace gp::bench
