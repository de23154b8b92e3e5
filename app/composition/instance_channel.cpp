#include "composition/instance_channel.h"

#include "foundation/async.h"
#include "foundation/logging/logger.h"

#include <QCoreApplication>
#include <QCoro/QCoroLocalSocket>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace gp {

namespace {
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");
// A caller that sends more than a request, or nothing, is dropped.
constexpr qint64 kRequestLimit = 64;
constexpr std::chrono::milliseconds kRequestBound(2000);

const Logger& log() {
    return Logger::get(QStringLiteral("Init"));
}

void drop(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
}

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline) {
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}
} // namespace

QString instanceChannelPath(const QString& lockPath) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray hash = QCryptographicHash::hash(
        QFileInfo(lockPath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
    return folder + QStringLiteral("/glanceport-") + QString::fromLatin1(hash.toHex().left(16)) +
           QStringLiteral(".sock");
}

// Owns the server and its sockets, all on the channel's thread.
class InstanceChannelWorker : public QObject {
public:
    explicit InstanceChannelWorker(InstanceChannel* channel) : m_channel(channel) {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        connect(&m_server, &QLocalServer::newConnection, this, &InstanceChannelWorker::accept);
    }

    bool listen(const QString& path) {
        QLocalServer::removeServer(path);
        if (m_server.listen(path))
            return true;
        m_error = m_server.errorString();
        return false;
    }
    QString error() const { return m_error; }

private:
    void accept() {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            // Each caller has its own bound; the socket owns its timer.
            auto* bound = new QTimer(socket);
            bound->setSingleShot(true);
            connect(bound, &QTimer::timeout, socket, [socket] { drop(socket); });
            bound->start(kRequestBound);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QLocalSocket* socket) {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kRequestLimit)
                drop(socket);
            return;
        }
        if (socket->readLine(kRequestLimit) != kShowRequest) {
            drop(socket);
            return;
        }
        // Answered at once: the UI thread may be busy for seconds (making the identity,
        // loading the views), and only a stopped process should leave a second start without
        // an answer. The request runs on the UI thread as soon as it turns.
        InstanceChannel* channel = m_channel;
        QMetaObject::invokeMethod(
            channel, [channel] { channel->requestShow(); }, Qt::QueuedConnection);
        socket->write(kShownAnswer);
        socket->disconnectFromServer();
    }

    InstanceChannel* m_channel;
    // A child, so that it moves to the channel's thread with the worker.
    QLocalServer m_server{this};
    QString m_error;
};

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() {
    stop();
}

bool InstanceChannel::listen(const QString& lockPath) {
    stop();
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("instance channel"));
    m_worker = new InstanceChannelWorker(this);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &InstanceChannel::stop,
                Qt::UniqueConnection);
    const QString path = instanceChannelPath(lockPath);
    bool listening = false;
    InstanceChannelWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, path, &listening] { listening = worker->listen(path); },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        log().warning(QStringLiteral("The instance channel %1 cannot be opened").arg(path),
                      m_worker->error());
        stop();
    }
    return listening;
}

void InstanceChannel::stop() {
    if (!m_thread)
        return;
    // The worker and its sockets go on their own thread, before it ends.
    InstanceChannelWorker* worker = std::exchange(m_worker, nullptr);
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

void InstanceChannel::setShowWindow(std::function<void()> show) {
    m_show = std::move(show);
    if (m_show && std::exchange(m_showPending, false))
        m_show();
}

void InstanceChannel::requestShow() {
    if (m_show)
        m_show();
    else
        m_showPending = true;
}

InstanceChannel& instanceChannel() {
    static InstanceChannel* channel = new InstanceChannel(QCoreApplication::instance());
    return *channel;
}

QCoro::Task<HolderAnswer> askLockHolderToShow(QString lockPath, std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    const auto socket = makeLaterDeleted<QLocalSocket>();
    // A socket that nobody listens on fails at once; only a connection under way is waited
    // for (the awaitable connect would wait out the whole bound for a connection that never
    // comes, while the holder may begin to listen in the meantime).
    socket->connectToServer(instanceChannelPath(lockPath));
    if (socket->state() == QLocalSocket::ConnectingState) {
        const bool connected = co_await qCoro(*socket).waitForConnected(remaining(deadline));
        if (!connected)
            co_return HolderAnswer::silent;
    }
    if (socket->state() != QLocalSocket::ConnectedState)
        co_return HolderAnswer::notListening;
    socket->write(kShowRequest);
    QByteArray answer;
    // The holder answers and closes at once: the answer may be read already, or wait in the
    // socket's buffer after the end of the connection, before any wait starts.
    for (;;) {
        answer += socket->readAll();
        if (answer.endsWith('\n') || answer.size() > kRequestLimit)
            break;
        if (deadline.hasExpired() || socket->state() != QLocalSocket::ConnectedState)
            co_return HolderAnswer::silent;
        co_await qCoro(*socket).waitForReadyRead(remaining(deadline));
    }
    co_return answer == kShownAnswer ? HolderAnswer::shown : HolderAnswer::silent;
}

} // namespace gp
