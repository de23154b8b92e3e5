#pragma once
// The DNS-SD facility over the system's avahi-daemon, reached on the system bus. The client
// connects at the first registration or browse and again after the daemon went away. It never
// waits for a daemon to appear: without a bus or a daemon, registering and browsing fail at
// once. Each registration and browse holds the client, which holds the poll, so every Avahi
// object is freed before the client it was made on, and the client before its poll.

#include "discovery/mdns/mdns_backend.h"

#include <memory>

namespace gp {

class AvahiClientHandle;

class AvahiBackend final : public MdnsBackend {
public:
    AvahiBackend();
    ~AvahiBackend() override;

    std::unique_ptr<MdnsRegistration> registerService(const MdnsServiceInfo& service,
                                                      MdnsRegistrationEvents events) override;
    std::unique_ptr<MdnsDiscovery>
    browse(const QString& type, std::function<void(const MdnsBrowseEvent&)> onEvent) override;
    QString alternativeServiceName(const QString& name) const override;

private:
    std::shared_ptr<AvahiClientHandle> client();

    std::shared_ptr<AvahiClientHandle> m_client;
};

} // namespace gp
