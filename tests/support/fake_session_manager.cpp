/*
 * Plays the X session manager inside the test process, on libSM and libICE, with Qt socket
 * notifiers feeding it from the event loop. A connection taken by accept() has its messages
 * processed as they arrive; they lead the library to newClient, which makes the Client record, and
 * then to registerClient, which puts it in m_clients. endSession() asks each registered client to
 * save, the client's answer brings the order to die, and its closing removes the record. The
 * library's callbacks are plain functions, so they find their way back through the Client pointer,
 * or through g_manager before one exists.
 */
#include "support/fake_session_manager.h"

#include <QSocketNotifier>
#include <QStringList>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace gp::test {

struct FakeSessionManager::Client {
    FakeSessionManager* manager = nullptr;
    SmsConn connection = nullptr;
    IceConn ice = nullptr;
    bool registered = false;
    // Set by endSession() before it asks for the save; it decides whether a finished save is
    // answered with the order to die.
    bool ending = false;
};

namespace {

FakeSessionManager* g_manager = nullptr;
int g_nextId = 0;

Bool allowLocal(char*) {
    return True;
}

// The library's own handler ends the process on a read error; a client that went is no reason.
void ignoreIoError(IceConn) {}

// The previous id is ours to free and is otherwise ignored, so a returning client gets a new id
// too. Returning 1 accepts the registration.
Status registerClient(SmsConn connection, SmPointer data, char* previousId) {
    auto* client = static_cast<FakeSessionManager::Client*>(data);
    std::free(previousId);
    // The counter is shared by the whole process, so ids do not repeat within a run. With process
    // 1234 the first client gets "1", then "0000001234", then nineteen zeros and a 1: 31
    // characters.
    const QByteArray id = "1" + QByteArray::number(qint64(::getpid())).rightJustified(10, '0') +
                          QByteArray::number(++g_nextId).rightJustified(20, '0');
    char* copy = strdup(id.constData());
    SmsRegisterClientReply(connection, copy);
    std::free(copy);
    client->manager->registered(client);
    return 1;
}

// Permission is granted at once; requests from several clients are not queued behind each other.
void interactRequest(SmsConn connection, SmPointer, int) {
    SmsInteract(connection);
}
void interactDone(SmsConn, SmPointer, Bool) {}
// A client's own wish for a save is ignored: saves start only in endSession().
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void saveYourselfPhase2Request(SmsConn connection, SmPointer) {
    SmsSaveYourselfPhase2(connection);
}
void saveYourselfDone(SmsConn connection, SmPointer data, Bool) {
    auto* client = static_cast<FakeSessionManager::Client*>(data);
    if (client->ending)
        SmsDie(connection);
    else
        SmsSaveComplete(connection);
}
// The record is deleted in gone(), so nothing may use `client` after that call.
void closeConnection(SmsConn, SmPointer data, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    auto* client = static_cast<FakeSessionManager::Client*>(data);
    client->manager->gone(client);
}
// The callback owns the array and each property in it. Nothing is stored, which is why
// getProperties answers with an empty list.
void setProperties(SmsConn, SmPointer, int count, SmProp** properties) {
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}
void deleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}
void getProperties(SmsConn connection, SmPointer) {
    SmsReturnProperties(connection, 0, nullptr);
}

// Called by the library for each new session connection. The record made here is freed by gone(),
// or by the manager's destructor if the client is still registered then.
Status newClient(SmsConn connection, SmPointer, unsigned long* mask, SmsCallbacks* callbacks,
                 char**) {
    auto* client = new FakeSessionManager::Client;
    client->manager = g_manager;
    client->connection = connection;
    client->ice = SmsGetIceConnection(connection);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    // Every callback gets the same record as its data, and the mask must name each one that is
    // filled in here.
    callbacks->register_client = {registerClient, client};
    callbacks->interact_request = {interactRequest, client};
    callbacks->interact_done = {interactDone, client};
    callbacks->save_yourself_request = {saveYourselfRequest, client};
    callbacks->save_yourself_phase2_request = {saveYourselfPhase2Request, client};
    callbacks->save_yourself_done = {saveYourselfDone, client};
    callbacks->close_connection = {closeConnection, client};
    callbacks->set_properties = {setProperties, client};
    callbacks->delete_properties = {deleteProperties, client};
    callbacks->get_properties = {getProperties, client};
    return 1;
}

} // namespace

FakeSessionManager::FakeSessionManager() {
    // A second manager stops here with an error and no listeners; the first one stays in charge of
    // g_manager.
    if (g_manager) {
        m_error = QStringLiteral("only one session manager per process");
        return;
    }
    g_manager = this;
    IceSetIOErrorHandler(ignoreIoError);
    char error[256] = {};
    if (!SmsInitialize("Glanceport tests", "1.0", newClient, nullptr, allowLocal, sizeof error,
                       error)) {
        m_error = QString::fromLocal8Bit(error);
        return;
    }
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&m_listenerCount, &listeners, sizeof error, error)) {
        m_error = QString::fromLocal8Bit(error);
        return;
    }
    // Kept before any notifier can fire, since accept() looks its listener up here by index.
    m_listeners = listeners;
    for (int i = 0; i < m_listenerCount; ++i) {
        IceSetHostBasedAuthProc(listeners[i], allowLocal);
        char* id = IceGetListenConnectionString(listeners[i]);
        const QString text = QString::fromLocal8Bit(id);
        std::free(id);
        // Only the local socket is offered: nothing of the test listens on the network.
        if (!text.startsWith(QLatin1String("local/")))
            continue;
        // Should there be several local sockets, each is listened on and the last one's address is
        // kept.
        m_address = text;
        auto* notifier = new QSocketNotifier(IceGetListenConnectionNumber(listeners[i]),
                                             QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, i] { accept(i); });
        m_notifiers << notifier;
    }
    if (m_address.isEmpty())
        m_error = QStringLiteral("no local ICE socket");
}

FakeSessionManager::~FakeSessionManager() {
    // The session protocol is taken down before the ICE connection that carries it.
    for (Client* client : std::as_const(m_clients)) {
        SmsCleanUp(client->connection);
        IceCloseConnection(client->ice);
        delete client;
    }
    // The notifiers go before the listeners, so that none is left watching a closed socket.
    qDeleteAll(m_notifiers);
    if (m_listeners)
        IceFreeListenObjs(m_listenerCount, static_cast<IceListenObj*>(m_listeners));
    if (g_manager == this)
        g_manager = nullptr;
}

void FakeSessionManager::accept(int index) {
    IceAcceptStatus status;
    IceConn ice = IceAcceptConnection(static_cast<IceListenObj*>(m_listeners)[index], &status);
    if (!ice || status != IceAcceptSuccess)
        return;
    // The library reads whole messages and expects a blocking socket.
    const int fd = IceConnectionNumber(ice);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The set-up of the connection and of the protocol run through the messages that follow.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [notifier, ice] {
        if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) {
            notifier->setEnabled(false);
            IceCloseConnection(ice);
        }
    });
}

void FakeSessionManager::registered(Client* client) {
    client->registered = true;
    m_clients << client;
}

void FakeSessionManager::gone(Client* client) {
    m_clients.removeOne(client);
    SmsCleanUp(client->connection);
    delete client;
}

int FakeSessionManager::clientCount() const {
    return int(m_clients.size());
}

// Asks for a full save with shutdown, any interaction allowed and no hurry. It only sends the
// request: clients leave later, as the event loop handles their answers, and clientCount() falls
// as they close.
void FakeSessionManager::endSession() {
    for (Client* client : std::as_const(m_clients)) {
        client->ending = true;
        SmsSaveYourself(client->connection, SmSaveBoth, True, SmInteractStyleAny, False);
    }
}

} // namespace gp::test
