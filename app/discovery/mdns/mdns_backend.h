#pragma once
// The DNS-SD facility under the mDNS service: one registered service with its name-conflict
// event, and a browse of one service type with found, resolved, lost and resolve-failed events.
// Events always arrive from the event loop, never inside a call of the service: a handler may
// drop the very registration or browse that reported it. Dropping one stops it and its events.

#include "foundation/app_error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace gp {

class MdnsError : public AppError {
public:
    using AppError::AppError;
};

// A service as the browse reports it: no addresses until it is resolved.
struct MdnsServiceInfo {
    QString name;
    QString type;
    QStringList addresses;
    int port = 0;
    // The TXT record's key and value pairs in record order.
    QList<std::pair<QString, QString>> txt;

    // The value of the first entry of that key.
    std::optional<QString> txtValue(const QString& key) const;
    bool operator==(const MdnsServiceInfo&) const = default;
};

struct MdnsBrowseEvent {
    enum class Kind { found, resolved, lost, resolveFailed };
    Kind kind;
    MdnsServiceInfo service;
};

// What the facility reports about a registration, from the event loop: the service is on the
// network, its name is taken by another host, or the facility gave it up.
struct MdnsRegistrationEvents {
    std::function<void()> established;
    std::function<void()> nameConflict;
    std::function<void(const QString& reason)> failed;
};

// One advertised service; dropping it withdraws the advertisement.
class MdnsRegistration {
public:
    virtual ~MdnsRegistration() = default;
    virtual QString name() const = 0;
};

// One browse; dropping it ends the browse and every resolve it started.
class MdnsDiscovery {
public:
    virtual ~MdnsDiscovery() = default;
    // Asks for the service's addresses, port and TXT record, which come as a resolved event (or
    // a resolve-failed one). Raises when the resolve cannot start.
    virtual void resolve(const MdnsServiceInfo& service) = 0;
};

class MdnsBackend {
public:
    virtual ~MdnsBackend() = default;
    // Announces the service; raises when the facility refuses it at once or cannot be reached.
    // Whether it reached the network comes later, as one of `events`.
    virtual std::unique_ptr<MdnsRegistration> registerService(const MdnsServiceInfo& service,
                                                              MdnsRegistrationEvents events) = 0;
    // Browses IPv4 services of the type; raises when the facility cannot be reached.
    virtual std::unique_ptr<MdnsDiscovery>
    browse(const QString& type, std::function<void(const MdnsBrowseEvent&)> onEvent) = 0;
    // The name to try after a conflict on `name`.
    virtual QString alternativeServiceName(const QString& name) const = 0;
};

} // namespace gp
