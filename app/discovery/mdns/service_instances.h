#pragma once
// The instances of each service name that a browse sees: a DNS-SD daemon reports a service once
// per interface (and protocol and domain), while the app knows one service per name. A name is
// new with its first instance and gone with its last.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace gp {

struct ServiceInstance {
    int interface = -1;
    int protocol = -1;
    QByteArray domain;
    bool operator==(const ServiceInstance&) const = default;
};

class ServiceInstances {
public:
    // True when this is the name's first instance.
    bool add(const QString& name, const ServiceInstance& instance) {
        QList<ServiceInstance>& instances = m_instances[name];
        if (instances.contains(instance))
            return false;
        instances.append(instance);
        return instances.size() == 1;
    }
    // True when this was the name's last instance.
    bool remove(const QString& name, const ServiceInstance& instance) {
        const auto it = m_instances.find(name);
        if (it == m_instances.end() || it->removeAll(instance) == 0)
            return false;
        if (!it->isEmpty())
            return false;
        m_instances.erase(it);
        return true;
    }
    // The instance a resolve asks on.
    std::optional<ServiceInstance> first(const QString& name) const {
        const auto it = m_instances.constFind(name);
        if (it == m_instances.cend() || it->isEmpty())
            return std::nullopt;
        return it->first();
    }

private:
    QHash<QString, QList<ServiceInstance>> m_instances;
};

} // namespace gp
