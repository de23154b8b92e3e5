/*
 * Sets up a TLS acceptor on a thread of its own and controls it from the owner's thread.
 * Construction starts that thread but opens no port; bind() does, and closeAll() shuts it again.
 * Both run their work on the connection thread and block until it is done, so m_address and m_port
 * change only while the caller waits. The destructor closes everything the same way before it ends
 * the thread.
 */
#include "peer_link/server/https_listener.h"

#include "foundation/app_error.h"
#include "peer_link/server/tls_acceptor.h"

#include <QSslCertificate>
#include <QSslKey>

namespace gp {

HttpsListener::HttpsListener(std::shared_ptr<const Router> router, const QSslConfiguration& tls,
                             const ConnectionLimits& limits,
                             std::shared_ptr<const PairedClients> paired, QObject* parent)
    : QObject(parent) {
    // Made without a parent, because Qt refuses to move an object that has one to another thread.
    m_acceptor = new TlsAcceptor(std::move(router), tls, limits, m_dispatcher, std::move(paired));
    // Before it listens: its socket notifiers, and the connections it makes, belong there.
    m_acceptor->moveToThread(&m_thread);
    m_dispatcher.setConnectionContext(m_acceptor);
    m_thread.setObjectName(QStringLiteral("Connections"));
    m_thread.start();
}

HttpsListener::~HttpsListener() {
    // A handler that finishes after this finds no context and drops its reply, rather than posting
    // it to an acceptor about to be deleted.
    m_dispatcher.setConnectionContext(nullptr);
    closeAll();
    // Deleted on its own thread: a thread that ends deletes what was left to it for later.
    m_acceptor->deleteLater();
    m_thread.quit();
    m_thread.wait();
}

void HttpsListener::onConnectionThread(const std::function<void()>& work) {
    // The wait keeps the reference to `work` valid. Called from the connection thread itself, this
    // would deadlock.
    QMetaObject::invokeMethod(
        m_acceptor, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

QSslConfiguration HttpsListener::tlsConfiguration(const QByteArray& certificatePem,
                                                  const QByteArray& privateKeyPem) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    const QSslKey key(privateKeyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    // Qt reports unreadable PEM through a null object, not an exception. The key must be RSA:
    // another kind also comes out null.
    if (certificate.isNull())
        throw AppError(QStringLiteral("The server certificate cannot be read"));
    if (key.isNull())
        throw AppError(QStringLiteral("The server key cannot be read"));
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    config.setCaCertificates({});
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return config;
}

void HttpsListener::bind(const QHostAddress& address, quint16 port) {
    bool listening = false;
    QString error;
    onConnectionThread([&] {
        // A configuration OpenSSL cannot serve with fails here, where the caller hears of it.
        error = m_acceptor->contextError();
        // A context error skips listen() and stays the reported reason; otherwise the acceptor's
        // own error text is taken.
        listening = error.isEmpty() && m_acceptor->listen(address, port);
        if (error.isEmpty())
            error = m_acceptor->errorString();
        m_address = m_acceptor->serverAddress();
        m_port = m_acceptor->serverPort();
    });
    if (!listening)
        throw AppError(QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(error));
}

void HttpsListener::closeAll() {
    onConnectionThread([this] {
        m_acceptor->closeAll();
        m_address.clear();
        m_port = 0;
    });
}

int HttpsListener::openConnections() const {
    return m_acceptor->openConnections();
}

int HttpsListener::mostAcceptedInATurn() const {
    return m_acceptor->mostAcceptedInATurn();
}

void HttpsListener::resetAcceptCount() {
    m_acceptor->resetAcceptCount();
}

} // namespace gp
