#pragma once
// A session manager of the test's own, speaking XSMP over a local ICE socket: a program started
// with `address()` in SESSION_MANAGER registers with it, and endSession() ends the session as a
// logout does (a shutdown save, then the order to die once the client saved). Runs on the
// test's event loop. One per process: the XSMP library keeps its manager callbacks globally.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace gp::test {

class FakeSessionManager : public QObject {
    Q_OBJECT
public:
    FakeSessionManager();
    ~FakeSessionManager() override;

    bool isListening() const { return !m_address.isEmpty(); }
    QString error() const { return m_error; }
    // The value for SESSION_MANAGER: the local socket only.
    QString address() const { return m_address; }
    // Clients that registered and have not gone.
    int clientCount() const;
    // Asks every client to save for a shutdown, letting it interact as a logout does; each is
    // told to die once it is done.
    void endSession();

    // For the library's callbacks.
    struct Client;
    void registered(Client* client);
    void gone(Client* client);

private:
    void accept(int index);

    QString m_address, m_error;
    void* m_listeners = nullptr; // IceListenObj*
    int m_listenerCount = 0;
    QList<QSocketNotifier*> m_notifiers;
    QList<Client*> m_clients;
};

} // namespace gp::test
