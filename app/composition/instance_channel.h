#pragma once
// The lock holder's local channel: a socket private to the user in the runtime folder, through
// which a second start asks the running instance to show its window. It needs no server, so it
// works while the instance has none (its port held by another program) or is still starting.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace gp {

// "<runtime folder>/glanceport-<hash of the lock's path>.sock": one channel per lock, so
// instances of other profiles of the same user never answer for each other.
QString instanceChannelPath(const QString& lockPath);

class InstanceChannelWorker;

// The socket is served on a thread of its own and answered at once: a starting instance keeps
// its UI thread busy for seconds (making its identity, loading its views), and a second start
// beside it must still get its answer; only a stopped process leaves it without one. The
// request then runs on the UI thread; one that came before the window was set up shows it once
// it is.
class InstanceChannel : public QObject {
public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Listens for the lock at `lockPath`; only its holder may call this, since a socket left
    // by an earlier holder is removed first. False (and logged) when the socket cannot be made.
    bool listen(const QString& lockPath);
    // What a request runs, on the UI thread. A request that came earlier is run now.
    void setShowWindow(std::function<void()> show);
    // Ends the channel's thread; the application's end does it too.
    void stop();

    // On the UI thread: the request of a second start.
    void requestShow();

private:
    std::unique_ptr<QThread> m_thread;
    InstanceChannelWorker* m_worker = nullptr;
    std::function<void()> m_show;
    bool m_showPending = false;
};

// The channel of this process.
InstanceChannel& instanceChannel();

enum class HolderAnswer {
    shown,        // the holder confirmed
    notListening, // nobody listens (yet): the holder may be about to open its channel
    silent,       // a connection, but no confirmation within the bound
};

// Asks the holder of the lock at `lockPath` to show its window, waiting at most `bound` for
// its confirmation. Never throws.
QCoro::Task<HolderAnswer> askLockHolderToShow(QString lockPath, std::chrono::milliseconds bound);

} // namespace gp
