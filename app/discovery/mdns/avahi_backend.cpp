#include "discovery/mdns/avahi_backend.h"

#include "discovery/mdns/avahi_poll.h"
#include "discovery/mdns/avahi_txt.h"
#include "discovery/mdns/service_instances.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <QCoreApplication>
#include <QSet>

namespace gp {

namespace {

QString avahiError(int error) {
    return QString::fromUtf8(avahi_strerror(error));
}

// Runs `call` on a later turn of the event loop unless `alive` has gone by then: no handler of
// ours runs inside an Avahi callback, where dropping the object that reported would free what
// Avahi is still using.
void later(const std::shared_ptr<int>& alive, std::function<void()> call) {
    if (!call)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [token = std::weak_ptr<int>(alive), call = std::move(call)] {
            if (!token.expired())
                call();
        },
        Qt::QueuedConnection);
}

} // namespace

class AvahiClientHandle {
public:
    AvahiClientHandle() : m_poll(std::make_shared<AvahiQtPoll>()) {
        int error = 0;
        // No AVAHI_CLIENT_NO_FAIL: without a daemon this fails now instead of waiting for one.
        m_client = avahi_client_new(m_poll->api(), AvahiClientFlags(0), &AvahiClientHandle::onState,
                                    this, &error);
        if (!m_client)
            throw MdnsError(QStringLiteral("Cannot reach avahi-daemon: ") + avahiError(error));
    }
    ~AvahiClientHandle() { avahi_client_free(m_client); }
    AvahiClientHandle(const AvahiClientHandle&) = delete;
    AvahiClientHandle& operator=(const AvahiClientHandle&) = delete;

    AvahiClient* get() const { return m_client; }
    bool failed() const { return m_failed; }
    QString lastError() const { return avahiError(avahi_client_errno(m_client)); }

private:
    // Also called from inside avahi_client_new, before m_client is set.
    static void onState(AvahiClient*, AvahiClientState state, void* userdata) {
        if (state == AVAHI_CLIENT_FAILURE)
            static_cast<AvahiClientHandle*>(userdata)->m_failed = true;
    }

    std::shared_ptr<AvahiQtPoll> m_poll;
    AvahiClient* m_client = nullptr;
    bool m_failed = false;
};

namespace {

class AvahiRegistration final : public MdnsRegistration {
public:
    AvahiRegistration(std::shared_ptr<AvahiClientHandle> client, const MdnsServiceInfo& service,
                      MdnsRegistrationEvents events)
        : m_client(std::move(client)), m_name(service.name), m_events(std::move(events)) {
        m_group = avahi_entry_group_new(m_client->get(), &AvahiRegistration::onState, this);
        if (!m_group)
            throw MdnsError(m_client->lastError());
        // Each entry goes in front: added in record order, they go out as a peer's
        // avahi-publish sends the same entries.
        AvahiStringList* txt = nullptr;
        for (const auto& [key, value] : service.txt)
            txt = avahi_string_list_add_pair(txt, key.toUtf8().constData(),
                                             value.toUtf8().constData());
        const int added = avahi_entry_group_add_service_strlst(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
            service.name.toUtf8().constData(), service.type.toUtf8().constData(), nullptr, nullptr,
            quint16(service.port), txt);
        avahi_string_list_free(txt);
        if (added == AVAHI_ERR_COLLISION) {
            // Another client of this daemon holds the name.
            reportConflict();
            return;
        }
        if (added < 0 || avahi_entry_group_commit(m_group) < 0) {
            const QString error =
                avahiError(added < 0 ? added : avahi_client_errno(m_client->get()));
            avahi_entry_group_free(m_group);
            throw MdnsError(error);
        }
    }
    ~AvahiRegistration() override { avahi_entry_group_free(m_group); }

    QString name() const override { return m_name; }

private:
    // Also called from inside avahi_entry_group_new and _commit.
    static void onState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<AvahiRegistration*>(userdata);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            later(self->m_alive, self->m_events.established);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            self->reportConflict();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE: {
            const QString reason =
                avahiError(avahi_client_errno(avahi_entry_group_get_client(group)));
            if (self->m_events.failed)
                later(self->m_alive, [failed = self->m_events.failed, reason] { failed(reason); });
            break;
        }
        default:
            break;
        }
    }
    void reportConflict() { later(m_alive, m_events.nameConflict); }

    std::shared_ptr<AvahiClientHandle> m_client;
    QString m_name;
    MdnsRegistrationEvents m_events;
    AvahiEntryGroup* m_group = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Avahi reports a service once per interface it is seen on; the browse reports it found with
// the first and lost with the last.
class AvahiDiscovery final : public MdnsDiscovery {
public:
    AvahiDiscovery(std::shared_ptr<AvahiClientHandle> client, const QString& type,
                   std::function<void(const MdnsBrowseEvent&)> onEvent)
        : m_client(std::move(client)), m_onEvent(std::move(onEvent)) {
        m_browser = avahi_service_browser_new(m_client->get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                              type.toUtf8().constData(), nullptr,
                                              AvahiLookupFlags(0), &AvahiDiscovery::onBrowse, this);
        if (!m_browser)
            throw MdnsError(m_client->lastError());
    }
    ~AvahiDiscovery() override {
        for (AvahiServiceResolver* resolver : std::as_const(m_resolvers))
            avahi_service_resolver_free(resolver);
        avahi_service_browser_free(m_browser);
    }

    void resolve(const MdnsServiceInfo& service) override {
        const std::optional<ServiceInstance> instance = m_instances.first(service.name);
        if (!instance)
            throw MdnsError(QStringLiteral("The service is no longer on the network"));
        AvahiServiceResolver* resolver = avahi_service_resolver_new(
            m_client->get(), AvahiIfIndex(instance->interface), AvahiProtocol(instance->protocol),
            service.name.toUtf8().constData(), service.type.toUtf8().constData(),
            instance->domain.constData(), AVAHI_PROTO_INET, AvahiLookupFlags(0),
            &AvahiDiscovery::onResolve, this);
        if (!resolver)
            throw MdnsError(m_client->lastError());
        m_resolvers.insert(resolver);
    }

private:
    void emitEvent(MdnsBrowseEvent::Kind kind, MdnsServiceInfo service) {
        later(m_alive, [handler = m_onEvent, event = MdnsBrowseEvent{kind, std::move(service)}] {
            handler(event);
        });
    }

    static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type,
                         const char* domain, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<AvahiDiscovery*>(userdata);
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
            return;
        MdnsServiceInfo service;
        service.name = QString::fromUtf8(name);
        service.type = QString::fromUtf8(type);
        const ServiceInstance instance{interface, protocol, QByteArray(domain)};
        if (event == AVAHI_BROWSER_NEW) {
            if (self->m_instances.add(service.name, instance))
                self->emitEvent(MdnsBrowseEvent::Kind::found, std::move(service));
        } else if (self->m_instances.remove(service.name, instance)) {
            self->emitEvent(MdnsBrowseEvent::Kind::lost, std::move(service));
        }
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                          AvahiResolverEvent event, const char* name, const char* type, const char*,
                          const char*, const AvahiAddress* address, uint16_t port,
                          AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<AvahiDiscovery*>(userdata);
        MdnsServiceInfo service;
        service.name = QString::fromUtf8(name);
        service.type = QString::fromUtf8(type);
        if (event == AVAHI_RESOLVER_FOUND && address) {
            char text[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(text, sizeof text, address);
            service.addresses.append(QString::fromLatin1(text));
            service.port = port;
            service.txt = readTxtRecord(txt);
        }
        self->emitEvent(event == AVAHI_RESOLVER_FOUND ? MdnsBrowseEvent::Kind::resolved
                                                      : MdnsBrowseEvent::Kind::resolveFailed,
                        std::move(service));
        // Freeing a resolver inside its own callback is what Avahi expects of a one-shot use.
        self->m_resolvers.remove(resolver);
        avahi_service_resolver_free(resolver);
    }

    std::shared_ptr<AvahiClientHandle> m_client;
    std::function<void(const MdnsBrowseEvent&)> m_onEvent;
    AvahiServiceBrowser* m_browser = nullptr;
    QSet<AvahiServiceResolver*> m_resolvers;
    ServiceInstances m_instances;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace

AvahiBackend::AvahiBackend() = default;
AvahiBackend::~AvahiBackend() = default;

std::shared_ptr<AvahiClientHandle> AvahiBackend::client() {
    if (!m_client || m_client->failed()) {
        m_client.reset();
        m_client = std::make_shared<AvahiClientHandle>();
    }
    return m_client;
}

std::unique_ptr<MdnsRegistration> AvahiBackend::registerService(const MdnsServiceInfo& service,
                                                                MdnsRegistrationEvents events) {
    return std::make_unique<AvahiRegistration>(client(), service, std::move(events));
}

std::unique_ptr<MdnsDiscovery>
AvahiBackend::browse(const QString& type, std::function<void(const MdnsBrowseEvent&)> onEvent) {
    return std::make_unique<AvahiDiscovery>(client(), type, std::move(onEvent));
}

QString AvahiBackend::alternativeServiceName(const QString& name) const {
    char* alternative = avahi_alternative_service_name(name.toUtf8().constData());
    const QString result = QString::fromUtf8(alternative);
    avahi_free(alternative);
    return result;
}

} // namespace gp
