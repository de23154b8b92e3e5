/*
 * Gives tests certificates made once per process, a TLS client that works on raw bytes, and a way
 * to run curl. The client's waits run an event loop rather than block, so a server in the same
 * thread can answer meanwhile. Received bytes gather in m_buffer, where readReply cuts replies off
 * the front; waitForData and waitClosed add to that same buffer, so what they read is still there
 * for a later readReply. One of the connect calls has to come before sending or reading.
 */
#include "support/tls_test_tools.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTimer>

namespace gp::test {

namespace {
TestIdentity makeIdentity(const QString& commonName) {
    QTemporaryDir dir;
    const QString key = dir.filePath("key.pem"), cert = dir.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                              "-out", cert, "-days", "2", "-subj", "/CN=" + commonName});
    openssl.waitForFinished(60000);
    TestIdentity identity;
    QFile certFile(cert), keyFile(key);
    if (certFile.open(QIODevice::ReadOnly))
        identity.certificatePem = certFile.readAll();
    if (keyFile.open(QIODevice::ReadOnly))
        identity.privateKeyPem = keyFile.readAll();
    identity.certificate = QSslCertificate(identity.certificatePem, QSsl::Pem);
    identity.privateKey = QSslKey(identity.privateKeyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    identity.fingerprint =
        QString::fromLatin1(identity.certificate.digest(QCryptographicHash::Sha1).toHex());
    return identity;
}
} // namespace

const TestIdentity& testIdentity(const QString& commonName) {
    // Made on the first call and kept for the process, so that call's name is the one used and
    // later names change nothing.
    static const TestIdentity identity = makeIdentity(commonName);
    return identity;
}

const TestIdentity& testClientIdentity() {
    static const TestIdentity identity = makeIdentity(QStringLiteral("Glanceport Test Client"));
    return identity;
}

const TestIdentity& testOtherClientIdentity() {
    static const TestIdentity identity = makeIdentity(QStringLiteral("Glanceport Other Client"));
    return identity;
}

TlsTestClient::TlsTestClient(quint16 port, const TestIdentity* clientIdentity) : m_port(port) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The test certificates are self-signed, so verifying the server would end the handshake.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (clientIdentity) {
        config.setLocalCertificate(QSslCertificate(clientIdentity->certificatePem, QSsl::Pem));
        config.setPrivateKey(
            QSslKey(clientIdentity->privateKeyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
    }
    m_socket.setSslConfiguration(config);
    m_socket.setProxy(QNetworkProxy::NoProxy);
}

namespace {
// Runs the event loop until one of the socket's signals or the time-out.
template <class... Signals> void waitForAny(QSslSocket& socket, int timeoutMs, Signals... sigs) {
    QEventLoop loop;
    // A time-out of 0 or less becomes 1 ms. The loop is the timer's context object, so a timer
    // still pending when the function returns goes with it instead of firing later.
    QTimer::singleShot(std::max(1, timeoutMs), &loop, &QEventLoop::quit);
    (QObject::connect(&socket, sigs, &loop, &QEventLoop::quit), ...);
    loop.exec();
}
} // namespace

bool TlsTestClient::connect(int timeoutMs) {
    m_socket.connectToHostEncrypted("127.0.0.1", m_port);
    if (!m_socket.isEncrypted())
        waitForAny(m_socket, timeoutMs, &QSslSocket::encrypted, &QSslSocket::disconnected,
                   &QSslSocket::errorOccurred);
    // Both are checked because the peer can close right after the handshake, as when it turns down
    // the client's certificate.
    return m_socket.isEncrypted() && m_socket.state() == QAbstractSocket::ConnectedState;
}

bool TlsTestClient::connectPlain(int timeoutMs) {
    m_socket.connectToHost("127.0.0.1", m_port);
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        waitForAny(m_socket, timeoutMs, &QSslSocket::connected, &QSslSocket::errorOccurred);
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void TlsTestClient::send(const QByteArray& bytes) {
    m_socket.write(bytes);
}

bool TlsTestClient::isOpen() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

bool TlsTestClient::waitForData(int timeoutMs) {
    // A closed socket can still hold unread bytes, so the call gives up only once those are gone.
    if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
        return false;
    if (m_socket.bytesAvailable() == 0) {
        // Waits for either signal, bounded by the time-out.
        QEventLoop loop;
        QTimer::singleShot(std::max(1, timeoutMs), &loop, &QEventLoop::quit);
        QObject::connect(&m_socket, &QSslSocket::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(&m_socket, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QByteArray bytes = m_socket.readAll();
    m_buffer += bytes;
    return !bytes.isEmpty();
}

std::optional<RawReply> TlsTestClient::readReply(bool head, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    m_buffer += m_socket.readAll();
    while (true) {
        const auto end = m_buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            RawReply reply;
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
            reply.status = statusLine.value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const auto colon = lines[i].indexOf(':');
                if (colon > 0)
                    reply.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                         lines[i].mid(colon + 1).trimmed());
            }
            // A reply to HEAD may state the length of a body it does not carry, and a 100 has
            // none, so waiting for one would run into the deadline.
            const qsizetype length = head || reply.status == 100
                                         ? 0
                                         : reply.headers.value("content-length").toLongLong();
            // With the header end at offset 60 and a length of 2, the reply takes 66 bytes. Bytes
            // beyond it stay in m_buffer for the next call, such as the final reply that follows a
            // 100.
            if (m_buffer.size() >= end + 4 + length) {
                reply.body = m_buffer.mid(end + 4, length);
                m_buffer.remove(0, end + 4 + length);
                return reply;
            }
        }
        // Checked after the parse, so a reply already in the buffer is returned even when the
        // time-out is 0.
        if (deadline.hasExpired())
            return std::nullopt;
        // A wake-up can bring no application bytes (a TLS record that was no data, such as a
        // session ticket): only a closed connection or the deadline ends the wait.
        if (!waitForData(static_cast<int>(deadline.remainingTime())) &&
            m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
            return std::nullopt;
    }
}

bool TlsTestClient::waitClosed(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
        QObject::connect(&m_socket, &QSslSocket::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(&m_socket, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
        loop.exec();
        // Keeps late bytes, so readReply can still return a reply sent just before the close.
        m_buffer += m_socket.readAll();
    }
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}

QString curl(const QStringList& args) {
    QProcess process;
    // Waiting on the signal runs the event loop, so a server in this thread can answer curl;
    // waitForFinished would block it. The spy is made before the start so that a quick exit is not
    // missed.
    QSignalSpy finished(&process, &QProcess::finished);
    // The -w format puts the status code on a last line of its own, so a body of ok with status
    // 200 gives ok, a line break and 200.
    process.start("curl", QStringList{"-k", "-s", "--noproxy", "*", "-w", "\n%{http_code}"} + args);
    if (!finished.wait(15000))
        return QStringLiteral("curl did not finish");
    return QString::fromUtf8(process.readAllStandardOutput());
}

QByteArray httpRequest(const QByteArray& method, const QByteArray& target,
                       const QByteArray& extraHeaders, const QByteArray& body) {
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\n" + extraHeaders;
    // A POST states its length even with an empty body, as content-length: 0; other methods do so
    // only with a body. Each line of extraHeaders must bring its own CRLF.
    if (!body.isEmpty() || method == "POST")
        out += "content-length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

} // namespace gp::test
