/*
 * Publishes this device as a DNS-SD service and turns the peers that a browse reports into hello
 * checks against the nearby list. Starting either side runs a guarded coroutine, and a second
 * start that overlaps it waits on the same completion. Two counters, one for registrations and one
 * for browses, are captured by the callbacks and coroutines and compared when these run, so
 * results of a superseded registration or browse are dropped. Coroutines that use members after a
 * wait first check a QPointer, because the service may be destroyed while they are suspended.
 */
#include "discovery/mdns/mdns_service.h"

#include "discovery/mdns/avahi_backend.h"
#include "discovery/nearby/nearby_devices_provider.h"
#include "discovery/network_state/network_state_notifier.h"
#include "discovery/scan/ipv4.h"
#include "foundation/async.h"
#include "foundation/identity/security_context_provider.h"
#include "foundation/logging/logger.h"
#include "foundation/settings/settings_notifier.h"
#include "peer_link/messages/protocol_version.h"

#include <QPointer>
#include <QTextBoundaryFinder>

namespace gp {

namespace {
const Logger& mdnsLogger() {
    return Logger::get(QStringLiteral("Mdns"));
}

// An exception_ptr cannot be inspected directly, so it is rethrown here to recover its type. The
// pointer must hold an exception: rethrowing a null one is undefined behaviour.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

MdnsService::MdnsService(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

// The registration and the browse go first: their events call into this object.
MdnsService::~MdnsService() {
    m_registration.reset();
    m_discovery.reset();
}

void MdnsService::log(const QString& line) {
    // The network log is optional; without one the line is dropped.
    if (m_deps.networkLog)
        m_deps.networkLog->addNetworkLogLine(line);
}

QString MdnsService::serviceNameFor(const QString& alias) {
    // Trimming serves the blank test alone: an alias with text in it keeps its outer spaces.
    const QString name = alias.trimmed().isEmpty() ? QStringLiteral("Glanceport") : alias;
    // The limit counts UTF-8 bytes, while QString counts UTF-16 units. Forty "é" are 40 units but
    // 80 bytes, so they are cut to 31 letters (62 bytes), as a 32nd would make 64.
    if (name.toUtf8().size() <= kMaxServiceNameBytes)
        return name;
    // Cut between graphemes, so neither a surrogate pair nor a letter with its marks splits.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    // Holds the last boundary whose prefix still fits. The loop ends at the first prefix that is
    // too long, or when toNextBoundary() returns -1 at the end of the text.
    qsizetype end = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        if (QStringView(name).left(next).toUtf8().size() > kMaxServiceNameBytes)
            break;
        end = next;
    }
    return name.left(end);
}

std::optional<QString> MdnsService::buildIp4TxtValue(const QList<QString>& addresses) {
    QString value;
    for (const QString& address : addresses) {
        // Anything that is not IPv4 is skipped without ending the list, so later IPv4 addresses
        // still get in.
        if (!isIPv4Address(address))
            continue;
        const QString next = value.isEmpty() ? address : value + QLatin1Char(',') + address;
        // Stops at the first address that does not fit instead of looking for a shorter one, so
        // the value is a prefix of the IPv4 addresses in their given order. With 15-character
        // addresses, fifteen take 239 characters and a sixteenth would make 255, past the limit of
        // 251.
        if (next.size() > kMaxIp4TxtLength)
            break;
        value = next;
    }
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

QList<std::pair<QString, QString>> MdnsService::txtRecord(const QString& fingerprint,
                                                          const QList<QString>& addresses) {
    QList<std::pair<QString, QString>> txt{{QStringLiteral("v"), kProtocolVersion},
                                           {QStringLiteral("fp"), fingerprint}};
    // With no usable address the key is left out entirely, not sent with an empty value.
    if (const auto ip4 = buildIp4TxtValue(addresses))
        txt.append({QStringLiteral("ip4"), *ip4});
    return txt;
}

// Takes the step by value, so this coroutine's frame owns it until it finishes. An exception in
// the step is held by its task and surfaces at the co_await, where it becomes a log line. No
// member is used after the wait, so the service may be gone by then.
QCoro::Task<> MdnsService::runMdnsTask(QCoro::Task<> step, QString label) {
    try {
        co_await std::move(step);
    } catch (...) {
        mdnsLogger().warning(QStringLiteral("Unexpected mDNS %1 failure").arg(label),
                             failureText(std::current_exception()));
    }
}

QCoro::Task<> MdnsService::startAdvertising(int port) {
    // An existing registration wins even when the port differs; to advertise another port,
    // stopAdvertising() has to run first.
    if (m_registration)
        co_return;
    if (m_pendingAdvertise) {
        // Waits on a copy, because the member can be reset while this coroutine is suspended.
        // Copies share one completion.
        const SharedCompletion<> running = *m_pendingAdvertise;
        co_await running.wait();
        co_return;
    }
    SharedCompletion<> start;
    // Published before the first suspension point, so that an overlapping start finds it and does
    // not register a second time.
    m_pendingAdvertise = start;
    const QPointer<MdnsService> self(this);
    co_await runMdnsTask(advertiseService(port, std::nullopt), QStringLiteral("advertise startup"));
    // Clears just its own entry: a stop may have reset the member meanwhile, and a later start may
    // have put its own completion there. The local copy is completed even when the service is
    // gone, so that waiters are not left suspended.
    if (self && m_pendingAdvertise == start)
        m_pendingAdvertise.reset();
    start.complete();
}

QCoro::Task<> MdnsService::stopAdvertising() {
    const QPointer<MdnsService> self(this);
    // A start in progress is waited for first; otherwise it could register the service after this
    // stop had returned.
    if (m_pendingAdvertise) {
        const SharedCompletion<> running = *m_pendingAdvertise;
        co_await running.wait();
        if (!self)
            co_return;
    }
    // Moved out of the member so that isAdvertising() turns false at once. The new registration
    // number below makes events still on their way from the old one stale.
    std::unique_ptr<MdnsRegistration> registration = std::move(m_registration);
    m_pendingAdvertise.reset();
    ++m_registrations;
    if (!registration)
        co_return;
    // The name is read for the log line while the registration still exists.
    const QString name = registration->name();
    registration.reset();
    log(QStringLiteral("[mDNS] Stopped advertising \"%1\"").arg(name));
}

// Registers the service under the given name, or under the one derived from the settings when
// there is none. A failing backend is logged and leaves no registration, so a later
// startAdvertising() can try again.
QCoro::Task<> MdnsService::advertiseService(int port, std::optional<QString> name) {
    const QString serviceName = name.value_or(serviceNameFor(m_deps.settings().deviceName));
    const MdnsServiceInfo service{serviceName,
                                  kMdnsServiceType,
                                  {},
                                  port,
                                  txtRecord(m_deps.ownFingerprint(), m_deps.localIps())};
    // Taken before the callbacks are built, so each carries this registration's number and can
    // tell when another has replaced it.
    const quint64 registration = ++m_registrations;
    // The events come from the event loop, while the registration (and so this object) lives.
    MdnsRegistrationEvents events;
    events.established = [this, registration] { onAdvertised(registration); };
    events.nameConflict = [this, registration] { onAdvertiseEvent(registration); };
    events.failed = [this, registration](const QString& reason) {
        onAdvertiseFailed(registration, reason);
    };
    try {
        m_registration = m_deps.backend->registerService(service, std::move(events));
        // Kept for the rename after a name conflict, which announces the same port again.
        m_advertisedPort = port;
    } catch (const std::exception& e) {
        mdnsLogger().warning(QStringLiteral("Failed to advertise mDNS service"), errorText(e));
        log(QStringLiteral("[mDNS] Advertise failed: %1").arg(errorText(e)));
        m_registration.reset();
    }
    co_return;
}

// Logged only once the facility confirmed it: a name it refuses later never counts as
// advertised.
void MdnsService::onAdvertised(quint64 registration) {
    // Ignores an event whose registration was replaced (the numbers differ) or dropped (no handle
    // is left).
    if (registration != m_registrations || !m_registration)
        return;
    log(QStringLiteral("[mDNS] Advertising \"%1\" on %2 port %3")
            .arg(m_registration->name(), kMdnsServiceType, QString::number(m_advertisedPort)));
}

// The facility gave the registration up: it is dropped, so the next start of discovery (which
// stops and starts the advertisement) tries again.
void MdnsService::onAdvertiseFailed(quint64 registration, const QString& reason) {
    if (registration != m_registrations || !m_registration)
        return;
    mdnsLogger().warning(QStringLiteral("Failed to advertise mDNS service"), reason);
    log(QStringLiteral("[mDNS] Advertise failed: %1").arg(reason));
    m_registration.reset();
    // Makes further events of the dropped registration stale.
    ++m_registrations;
}

// The facility withdraws a service whose name another host holds: it is announced again
// under the name the facility proposes, so the device stays visible.
void MdnsService::onAdvertiseEvent(quint64 registration) {
    if (registration != m_registrations || !m_registration)
        return;
    // Copied before the reset below, since both the log line and the proposed alternative need the
    // name of the registration that is being dropped.
    const QString name = m_registration->name();
    log(QStringLiteral("[mDNS] Advertise name already exists: %1").arg(name));
    m_registration.reset();
    // An event callback cannot await, so the new registration runs detached. The proposed name is
    // passed in explicitly and so takes precedence over the device name in the settings.
    runDetached(runMdnsTask(advertiseService(m_advertisedPort,
                                             m_deps.backend->alternativeServiceName(name)),
                            QStringLiteral("advertise rename")),
                QStringLiteral("mDNS rename failed"), QStringLiteral("Mdns"));
}

QCoro::Task<> MdnsService::startBrowsing() {
    if (m_discovery)
        co_return;
    // Follows the same scheme as startAdvertising(): the first caller publishes a completion,
    // overlapping callers wait on a copy, and the first caller clears just its own entry.
    if (m_pendingBrowse) {
        const SharedCompletion<> running = *m_pendingBrowse;
        co_await running.wait();
        co_return;
    }
    SharedCompletion<> start;
    m_pendingBrowse = start;
    const QPointer<MdnsService> self(this);
    co_await runMdnsTask(browseService(), QStringLiteral("browse startup"));
    if (self && m_pendingBrowse == start)
        m_pendingBrowse.reset();
    start.complete();
}

QCoro::Task<> MdnsService::browseService() {
    // Read once and captured, so events of this browse are compared with the fingerprint that was
    // current when it started.
    const QString ownFingerprint = m_deps.ownFingerprint();
    // Raised before the backend is called, so events of this browse carry the current number and
    // those of an earlier one no longer match. It stays raised when the browse fails.
    const quint64 generation = ++m_browseGeneration;
    try {
        m_discovery = m_deps.backend->browse(
            kMdnsServiceType, [this, ownFingerprint, generation](const MdnsBrowseEvent& event) {
                onBrowseEvent(event, ownFingerprint, generation);
            });
        log(QStringLiteral("[mDNS] Browsing %1").arg(kMdnsServiceType));
    } catch (const std::exception& e) {
        mdnsLogger().warning(QStringLiteral("Failed to start mDNS browse"), errorText(e));
        log(QStringLiteral("[mDNS] Browse failed: %1").arg(errorText(e)));
        m_discovery.reset();
    }
    co_return;
}

QCoro::Task<> MdnsService::resolveFoundService(MdnsServiceInfo service, quint64 generation) {
    // There is nothing to ask when the service already has addresses, when its browse has been
    // superseded or when no browse is running.
    if (!service.addresses.isEmpty() || generation != m_browseGeneration || !m_discovery)
        co_return;
    try {
        // The answer is not awaited here. A failure is logged for this one service and leaves the
        // browse running.
        m_discovery->resolve(service);
    } catch (const std::exception& e) {
        mdnsLogger().warning(QStringLiteral("Failed to resolve mDNS service %1").arg(service.name),
                             errorText(e));
        log(QStringLiteral("[mDNS] Resolve failed for %1: %2").arg(service.name, errorText(e)));
    }
}

// Filters out this device and incompatible peers, then lets one verification per peer run at a
// time. The arguments are taken by value because the coroutine may outlive the caller's objects.
QCoro::Task<> MdnsService::verifyResolvedService(MdnsServiceInfo service, QString ownFingerprint,
                                                 quint64 generation) {
    if (generation != m_browseGeneration)
        co_return;
    const std::optional<QString> fingerprint = service.txtValue(QStringLiteral("fp"));
    const std::optional<QString> version = service.txtValue(QStringLiteral("v"));
    if (fingerprint && *fingerprint == ownFingerprint)
        co_return;
    // A missing or empty version lets the service through; one that is stated and incompatible
    // ends the check here.
    if (version && !version->isEmpty() && !isCompatibleVersion(*version))
        co_return;
    // Lower case makes "AB12" and "ab12" share one verification. A service without a fingerprint
    // is keyed by its name.
    const QString key =
        fingerprint && !fingerprint->isEmpty() ? fingerprint->toLower() : service.name;
    // A verification for the same peer is already running, so this call waits for its end instead
    // of sending a second round of hellos. The completion is copied because the entry is erased
    // when that run ends, which would leave the iterator dangling.
    if (const auto it = m_verifications.constFind(key); it != m_verifications.cend()) {
        const SharedCompletion<> running = it.value();
        try {
            co_await running.wait();
        } catch (...) {
            // The verification that failed reports it.
        }
        co_return;
    }
    SharedCompletion<> mine;
    // Inserted before the first wait, so that a second event for the same peer joins this run.
    m_verifications.insert(key, mine);
    const QPointer<MdnsService> self(this);
    // The failure is stored and not passed on at once, so that the entry is removed and the
    // waiters are woken before it is rethrown.
    std::exception_ptr failure;
    try {
        co_await verifyServiceEndpoints(service, fingerprint, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // Removes the entry if it still belongs to this run; one that a later run inserted under
        // the same key stays.
        if (const auto it = m_verifications.find(key);
            it != m_verifications.end() && it.value() == mine)
            m_verifications.erase(it);
    }
    if (failure) {
        mine.fail(failure);
        std::rethrow_exception(failure);
    }
    mine.complete();
}

std::optional<Device> MdnsService::knownDeviceAmong(const MdnsServiceInfo& service,
                                                    const std::optional<QString>& fingerprint,
                                                    const QStringList& candidates) const {
    NearbyDevicesNotifier* nearby = m_deps.nearby();
    if (!fingerprint || fingerprint->isEmpty() || !nearby)
        return std::nullopt;
    const std::optional<Device> device = nearby->findByFingerprint(fingerprint);
    if (device && device->port == service.port && candidates.contains(device->ip))
        return device;
    return std::nullopt;
}

QCoro::Task<> MdnsService::verifyServiceEndpoints(MdnsServiceInfo service,
                                                  std::optional<QString> fingerprint,
                                                  quint64 generation) {
    if (generation != m_browseGeneration)
        co_return;
    const QStringList candidates = candidateAddresses(service, fingerprint);
    if (candidates.isEmpty())
        co_return;
    // A device already listed at one of these addresses is recorded without a hello.
    if (const auto known = knownDeviceAmong(service, fingerprint, candidates)) {
        recordVerifiedEndpoint(service, *known, fingerprint, true);
        co_return;
    }
    const QPointer<MdnsService> self(this);
    // Addresses are tried one after another in their given order, and the first that yields a
    // device ends the search.
    for (const QString& candidate : candidates) {
        if (generation != m_browseGeneration)
            co_return;
        NearbyDevicesNotifier* nearby = m_deps.nearby();
        if (!nearby)
            co_return;
        const std::optional<Device> device =
            co_await nearby->helloEndpoint(candidate, service.port, fingerprint);
        // The pointer is tested first, because the generation is a member and cannot be read once
        // the service is gone.
        if (!self || generation != m_browseGeneration)
            co_return;
        if (device) {
            recordVerifiedEndpoint(service, *device, fingerprint);
            co_return;
        }
        // The device may have been listed by another route while this hello was waiting, which
        // makes the remaining addresses unnecessary.
        if (const auto known = knownDeviceAmong(service, fingerprint, candidates)) {
            recordVerifiedEndpoint(service, *known, fingerprint, true);
            co_return;
        }
    }
    log(QStringLiteral("[mDNS] Could not verify any endpoint for %1 in %2")
            .arg(service.name, candidates.join(QLatin1Char(','))));
}

std::shared_ptr<MdnsService> MdnsProvider::create(ProviderContainer& c) {
    // The closures hold a reference to the container, which must therefore outlive the service.
    // They read the providers at each call, so a new registration picks up the current name,
    // fingerprint and addresses.
    MdnsService::Dependencies deps;
    deps.backend = std::make_shared<AvahiBackend>();
    deps.settings = [&c] { return c.read<SettingsProvider>().state(); };
    deps.ownFingerprint = [&c] {
        return c.read<SecurityContextProvider>().state().certificateHash;
    };
    deps.localIps = [&c] { return c.read<NetworkStateProvider>().state().localIps; };
    deps.nearby = [&c] { return &c.read<NearbyDevicesProvider>(); };
    deps.networkLog = &c.read<NetworkLogProvider>();
    return std::make_shared<MdnsService>(std::move(deps));
}

} // namespace gp
