#pragma once
// Tells the network state that the machine's connectivity or addresses may have changed.

#include <QObject>

#include <functional>
#include <memory>

namespace gp {

class ConnectivityWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

using ConnectivityWatcherFactory = std::function<std::unique_ptr<ConnectivityWatcher>()>;

// The platform's watcher: the connection kinds that QNetworkInformation reports, where it has
// a backend, and the kernel's IPv4 address events, which also arrive where it has none
// (containers, network namespaces) and where a backend sees no change of connection kind.
ConnectivityWatcherFactory systemConnectivityWatcherFactory();

} // namespace gp
