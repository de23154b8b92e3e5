#pragma once
// This device's DNS-SD advertisement and the browse for its peers. A peer that the browse
// resolves enters the nearby list only after one of its addresses answered a hello as the
// device it advertised; every browse start and stop opens a new generation, so late results of
// an earlier browse never touch the nearby devices.

#include "discovery/mdns/mdns_backend.h"
#include "discovery/nearby/nearby_devices_notifier.h"
#include "foundation/async/shared_completion.h"
#include "foundation/logging/network_log.h"
#include "foundation/settings/settings_state.h"
#include "peer_link/server/mdns_control.h"

#include <QHash>
#include <QObject>

#include <functional>

namespace gp {

inline const QString kMdnsServiceType = QStringLiteral("_corvane-glancept._tcp");

struct MdnsEndpoint {
    QString ip;
    int port = 0;
    QString fingerprint;
    bool operator==(const MdnsEndpoint&) const = default;
};

class MdnsService final : public QObject, public MdnsControl {
    Q_OBJECT
public:
    // The most one DNS-SD TXT string holds, less the key "ip4" and the "=".
    static constexpr int kMaxIp4TxtLength = 251;

    struct Dependencies {
        std::shared_ptr<MdnsBackend> backend;
        std::function<SettingsState()> settings;
        std::function<QString()> ownFingerprint;
        std::function<QList<QString>()> localIps;
        // Read when used: the notifier is built apart from this service.
        std::function<NearbyDevicesNotifier*()> nearby;
        NetworkLogNotifier* networkLog = nullptr;
    };

    explicit MdnsService(Dependencies dependencies);
    ~MdnsService() override;

    // Concurrent starts share one; none raises.
    QCoro::Task<> startAdvertising(int port) override;
    QCoro::Task<> stopAdvertising() override;
    QCoro::Task<> startBrowsing() override;
    QCoro::Task<> stopBrowsing() override;

    // The most bytes of UTF-8 that one DNS label, and so a service instance name, holds.
    static constexpr int kMaxServiceNameBytes = 63;

    // The advertised name: the alias as it is, or the app's title when it is blank, cut to
    // 63 bytes of UTF-8 at a character's end (peers tell devices apart by fingerprint, so a
    // cut name stays a working one).
    static QString serviceNameFor(const QString& alias);
    // The addresses joined by "," while the text stays within 251 characters; none when empty.
    static std::optional<QString> buildIp4TxtValue(const QList<QString>& addresses);
    // "v", "fp" and, when there is an address, "ip4".
    static QList<std::pair<QString, QString>> txtRecord(const QString& fingerprint,
                                                        const QList<QString>& addresses);
    static int scoreCandidate(const QString& address, const QList<QString>& local,
                              const std::optional<QString>& lastKnown);
    // The addresses to try for a resolved service, best first.
    QStringList candidateAddresses(const MdnsServiceInfo& service,
                                   const std::optional<QString>& expectedFingerprint) const;

    quint64 browseGeneration() const { return m_browseGeneration; }
    const QHash<QString, MdnsEndpoint>& knownEndpoints() const { return m_knownEndpoints; }
    bool isAdvertising() const { return m_registration != nullptr; }
    bool isBrowsing() const { return m_discovery != nullptr; }

private:
    QCoro::Task<> runMdnsTask(QCoro::Task<> step, QString label);
    QCoro::Task<> advertiseService(int port, std::optional<QString> name);
    void onAdvertiseEvent(quint64 registration);
    void onAdvertised(quint64 registration);
    void onAdvertiseFailed(quint64 registration, const QString& reason);
    QCoro::Task<> browseService();
    void onBrowseEvent(const MdnsBrowseEvent& event, const QString& ownFingerprint,
                       quint64 generation);
    QCoro::Task<> resolveFoundService(MdnsServiceInfo service, quint64 generation);
    QCoro::Task<> verifyResolvedService(MdnsServiceInfo service, QString ownFingerprint,
                                        quint64 generation);
    QCoro::Task<> verifyServiceEndpoints(MdnsServiceInfo service,
                                         std::optional<QString> fingerprint, quint64 generation);
    // The listed device of that fingerprint when it sits at one of the candidates and the
    // service's port.
    std::optional<Device> knownDeviceAmong(const MdnsServiceInfo& service,
                                           const std::optional<QString>& fingerprint,
                                           const QStringList& candidates) const;
    void handleServiceLost(const MdnsServiceInfo& service, quint64 generation);
    void recordVerifiedEndpoint(const MdnsServiceInfo& service, const Device& device,
                                const std::optional<QString>& fingerprint,
                                bool usingKnownEndpoint = false);
    void log(const QString& line);

    Dependencies m_deps;
    std::unique_ptr<MdnsRegistration> m_registration;
    // Numbers the registrations, so that a conflict reported for an earlier one is ignored.
    quint64 m_registrations = 0;
    int m_advertisedPort = 0;
    std::optional<SharedCompletion<>> m_pendingAdvertise;
    std::unique_ptr<MdnsDiscovery> m_discovery;
    std::optional<SharedCompletion<>> m_pendingBrowse;
    quint64 m_browseGeneration = 0;
    QHash<QString, MdnsEndpoint> m_knownEndpoints;
    QHash<QString, SharedCompletion<>> m_verifications;
};

struct MdnsProvider {
    using Value = MdnsService;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
