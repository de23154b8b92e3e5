/*
 * Checks how local addresses are found, ranked and followed as the network changes. The first
 * tests put a fake source, watcher and timeline behind the notifier, so failures and delays can be
 * produced exactly. The later ones create real veth links and addresses with the ip command and
 * read them through the system source, the netlink monitor and finally the probe program running
 * in a namespace of its own. In the notifier tests a first refresh must come before any
 * connectivity change, because that refresh creates the watcher.
 */
#include "discovery/network_state/netlink_address_monitor.h"
#include "discovery/network_state/network_state_notifier.h"
#include "foundation/logging/logger.h"
#include "support/fake_timeline.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// A source whose results the test can change at any time. The notifier owns the source itself, so
// the values live in a shared Data object that the test also holds.
class FakeAddressSource final : public NetworkAddressSource {
public:
    struct Data {
        QList<QString> interfaces;
        std::optional<QString> wifi;
        // With a failure flag set, the matching lookup throws instead of returning nothing, so the
        // tests cover the handling of exceptions as well as of empty results.
        bool wifiFails = false;
        bool interfacesFail = false;
        int listings = 0;
    };
    explicit FakeAddressSource(std::shared_ptr<Data> data) : m_data(std::move(data)) {}

    std::optional<QString> wifiAddress() override {
        if (m_data->wifiFails)
            throw std::runtime_error("no wifi service");
        return m_data->wifi;
    }
    QList<InterfaceAddress> listInterfaceAddresses() override {
        // Counted before the failure check, so the number says how often a listing was attempted,
        // not how often one succeeded.
        ++m_data->listings;
        if (m_data->interfacesFail)
            throw std::runtime_error("no interface list");
        QList<InterfaceAddress> result;
        // Braced initialisers are evaluated from left to right, so the name is made before index++
        // takes effect: the first entry is if1 with index 1, the second if2 with index 2.
        int index = 1;
        for (const auto& a : m_data->interfaces)
            result << InterfaceAddress{a, QStringLiteral("if%1").arg(index), index++};
        return result;
    }

private:
    std::shared_ptr<Data> m_data;
};

// Collects the log records of the test and restores the previous printer afterwards.
class LogCapture {
public:
    LogCapture() {
        // The sink refers to this object, so the object must stay where it is and must put the
        // previous sink back before its records are destroyed. The destructor body does that, as
        // it runs ahead of the members' own destruction.
        m_previous = logging::setRecordSink([this](const LogRecord& r) { records.push_back(r); });
    }
    ~LogCapture() { logging::setRecordSink(m_previous); }
    // Needs the exact level and the whole message. The level is wrapped so that its characters are
    // compared and not its pointer.
    bool has(const char* level, const QString& message) const {
        for (const auto& r : records)
            if (QLatin1String(r.level.name) == QLatin1String(level) && r.message == message)
                return true;
        return false;
    }
    std::vector<LogRecord> records;

private:
    logging::RecordSink m_previous;
};

// A notifier over a fake source, fake watcher and fake time.
struct NotifierFixture {
    // The order of the members matters: the notifier is built from data and the timeline, so it
    // comes last, and it is then destroyed before them.
    std::shared_ptr<FakeAddressSource::Data> data = std::make_shared<FakeAddressSource::Data>();
    test::FakeTimeline timeline;
    // Points into a watcher that the notifier owns. It is null until the first refresh calls the
    // factory, so tests check it before emitting through it.
    ConnectivityWatcher* watcher = nullptr;
    int watchersMade = 0;
    // The factory captures the fixture's address to hand out the watcher and count the calls, so a
    // fixture must not be copied or moved.
    NetworkStateNotifier notifier{std::make_unique<FakeAddressSource>(data),
                                  [this] {
                                      auto w = std::make_unique<ConnectivityWatcher>();
                                      watcher = w.get();
                                      ++watchersMade;
                                      return w;
                                  },
                                  timeline.timerFactory()};
};

// One row of the ranking table. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores and must be unique.
struct RankingCase {
    const char* name;
    QList<QString> interfaces;
    std::optional<QString> wifi;
    QList<QString> expected;
};

class AddressRanking : public ::testing::TestWithParam<RankingCase> {};

// Calls the ranking directly on the source, without a notifier, so no state, timer or watcher
// takes part.
TEST_P(AddressRanking, OrdersThePrivateAddresses) {
    auto data = std::make_shared<FakeAddressSource::Data>();
    data->interfaces = GetParam().interfaces;
    data->wifi = GetParam().wifi;
    FakeAddressSource source(data);
    EXPECT_EQ(readLocalAddresses(source), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressRanking,
    ::testing::Values(RankingCase{"WifiFirstPublicDropped",
                                  {"192.168.1.20", "10.8.0.1", "100.64.0.5"},
                                  "192.168.1.20",
                                  {"192.168.1.20", "10.8.0.1"}},
                      RankingCase{"WifiEndingInOneIsNotPreferred",
                                  {"192.168.1.1", "192.168.2.7"},
                                  "192.168.1.1",
                                  {"192.168.2.7", "192.168.1.1"}},
                      RankingCase{"NoWifiKeepsListingOrderWithinRank",
                                  {"172.16.0.9", "172.32.0.9", "10.0.0.10"},
                                  std::nullopt,
                                  {"172.16.0.9", "10.0.0.10"}},
                      RankingCase{"PublicWifiIgnored",
                                  {"10.0.0.1", "192.168.5.5"},
                                  "100.70.1.2",
                                  {"192.168.5.5", "10.0.0.1"}},
                      RankingCase{"WifiAloneWithoutInterfaces", {}, "10.0.0.1", {"10.0.0.1"}},
                      RankingCase{"WifiNotListedComesFirst",
                                  {"10.1.1.1", "10.1.1.2"},
                                  "192.168.9.9",
                                  {"192.168.9.9", "10.1.1.2", "10.1.1.1"}},
                      RankingCase{"RangeEdges",
                                  {"172.15.0.2", "172.31.255.2", "11.0.0.2", "192.169.0.2",
                                   "10.255.255.254", "192.168.0.0"},
                                  std::nullopt,
                                  {"172.31.255.2", "10.255.255.254", "192.168.0.0"}},
                      RankingCase{"TextThatIsNotADottedQuad",
                                  {"not-an-ip", "10.1", "192.168.1.300", "fe80::1", "", "10.2.3.4"},
                                  std::nullopt,
                                  {"10.2.3.4"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(NetworkStateNotifier, FirstRefreshInitialisesAndEqualListsKeepTheOldState) {
    LogCapture logs;
    NotifierFixture f;
    f.data->interfaces = {"10.0.0.1", "192.168.1.5"};
    int changes = 0;
    QObject::connect(&f.notifier, &NotifierBase::stateChanged, [&] { ++changes; });
    // Construction alone reads nothing and subscribes to nothing; both wait for the first refresh.
    EXPECT_EQ(f.notifier.state(), NetworkState{});
    EXPECT_EQ(f.watchersMade, 0);

    f.notifier.dispatch(RefreshNetworkStateAction{});
    EXPECT_EQ(f.notifier.state(), (NetworkState{{"192.168.1.5", "10.0.0.1"}, true}));
    EXPECT_EQ(f.notifier.scanAddresses(), (QList<QString>{"192.168.1.5", "10.0.0.1"}));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(logs.has("INFO", "Network state: [192.168.1.5, 10.0.0.1], legacy scan: "
                                 "[192.168.1.5, 10.0.0.1]"));

    // The same addresses again: nothing changes, and the subscription is not made twice.
    f.notifier.dispatch(RefreshNetworkStateAction{});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.watchersMade, 1);

    // The same addresses in another order are a new state.
    f.data->interfaces = {"192.168.1.5", "192.168.1.6"};
    f.notifier.dispatch(RefreshNetworkStateAction{});
    EXPECT_EQ(f.notifier.state().localIps, (QList<QString>{"192.168.1.5", "192.168.1.6"}));
    EXPECT_EQ(changes, 2);
    f.data->interfaces = {"192.168.1.6", "192.168.1.5"};
    f.notifier.dispatch(RefreshNetworkStateAction{});
    EXPECT_EQ(f.notifier.state().localIps, (QList<QString>{"192.168.1.6", "192.168.1.5"}));
    EXPECT_EQ(changes, 3);
}

// An exception from either lookup is caught and logged, and the refresh still completes. The state
// becomes initialized with an empty list, which is itself one change from the default state.
TEST(NetworkStateNotifier, FailingSourcesCountAsNothingFound) {
    LogCapture logs;
    NotifierFixture f;
    f.data->wifiFails = true;
    f.data->interfacesFail = true;
    int changes = 0;
    QObject::connect(&f.notifier, &NotifierBase::stateChanged, [&] { ++changes; });
    f.notifier.dispatch(RefreshNetworkStateAction{});
    EXPECT_EQ(f.notifier.state(), (NetworkState{{}, true}));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(logs.has("WARNING", "Failed to get wifi IP"));
    EXPECT_TRUE(logs.has("INFO", "Failed to get network interfaces"));
    // Only the failure lines are checked for their logger, since the capture also holds other
    // records, such as the line that reports the new state.
    for (const auto& r : logs.records) {
        if (r.message.startsWith("Failed")) {
            EXPECT_EQ(r.loggerName, "NetworkInfo");
        }
    }

    // Only the Wi-Fi lookup failing still leaves the interfaces.
    f.data->interfacesFail = false;
    f.data->interfaces = {"10.3.3.3"};
    // A failure leaves nothing behind: the next refresh asks both lookups again and uses whatever
    // one of them returns.
    f.notifier.dispatch(RefreshNetworkStateAction{});
    EXPECT_EQ(f.notifier.state().localIps, QList<QString>{"10.3.3.3"});
}

// Each change restarts a 400 ms wait, so a burst leads to a single listing. Changes at 0, 100 and
// 200 ms give one refresh at 600 ms.
TEST(NetworkStateNotifier, ABurstOfChangesComputesOnce400msAfterTheLast) {
    LogCapture logs;
    NotifierFixture f;
    f.data->interfaces = {"10.0.0.2"};
    f.notifier.dispatch(RefreshNetworkStateAction{});
    ASSERT_NE(f.watcher, nullptr);
    // The first refresh has already made a listing, so later counts are compared with this one.
    const int before = f.data->listings;

    f.data->interfaces = {"10.0.0.2", "192.168.4.4"};
    emit f.watcher->changed();
    f.timeline.advance(100ms);
    emit f.watcher->changed();
    f.timeline.advance(100ms);
    emit f.watcher->changed(); // t = 200 ms
    // Reaches 599 ms. A wait counted from the first or second change would have ended by now, at
    // 400 or 500 ms, and the listing count would have risen.
    f.timeline.advance(399ms);
    EXPECT_EQ(f.data->listings, before);
    EXPECT_EQ(f.notifier.state().localIps, QList<QString>{"10.0.0.2"});
    f.timeline.advance(1ms); // t = 600 ms: 400 ms after the third change
    EXPECT_EQ(f.data->listings, before + 1);
    EXPECT_EQ(f.notifier.state().localIps, (QList<QString>{"10.0.0.2", "192.168.4.4"}));
    // A long quiet time shows that the wait ends in one refresh and does not repeat.
    f.timeline.advance(10s);
    EXPECT_EQ(f.data->listings, before + 1);
    // The timer's refresh leaves the subscription as it is.
    EXPECT_EQ(f.watchersMade, 1);
}

// --- the real sources, in namespaces of the test's own ------------------------------------

bool runIp(const QStringList& arguments, QString* error = nullptr) {
    QProcess ip;
    // Merged channels let one readAll return what the command wrote to standard error too, where
    // the reason for a failure is found.
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    const bool ok =
        ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(ip.readAll()) + ip.errorString();
    return ok;
}

TEST(NetworkStateSystem, ReadsInterfacesWifiEntryAndAddressEvents) {
    GP_REQUIRE_PRIVATE_NETWORK();
    // The process's own namespace: a veth pair that nothing else sees.
    QString error;
    // Failing to create the pair means the environment does not allow it, so the test is skipped.
    // Failures after this point count as real ones.
    if (!runIp({"link", "add", "gpw0", "type", "veth", "peer", "name", "gpw1"}, &error))
        GTEST_SKIP() << "cannot create a veth pair: " << error.toStdString();
    ASSERT_TRUE(runIp({"link", "set", "gpw0", "up"}));

    NetlinkAddressMonitor monitor;
    // The monitor and the spy must exist before the address is added, or its event would go
    // unseen. Waiting for the ip process does not run this thread's event loop, so the signal is
    // delivered inside events.wait.
    ASSERT_TRUE(monitor.open());
    QSignalSpy events(&monitor, &NetlinkAddressMonitor::addressesChanged);
    ASSERT_TRUE(runIp({"addr", "add", "192.168.50.3/24", "dev", "gpw0"}));
    EXPECT_TRUE(events.wait(5000));
    ASSERT_TRUE(runIp({"addr", "add", "192.168.51.3/24", "dev", "gpw1"})); // gpw1 is down

    // A sysfs stand-in that marks gpw0 as a wireless interface.
    QTemporaryDir sysClassNet;
    // Only the wireless mark comes from this directory; the address expected for gpw0 is the one
    // given to the real interface above.
    ASSERT_TRUE(QDir().mkpath(sysClassNet.path() + "/gpw0/wireless"));
    SystemNetworkAddressSource wireless(sysClassNet.path());
    EXPECT_EQ(wireless.wifiAddress(), QString("192.168.50.3"));
    const auto listed = wireless.listInterfaceAddresses();
    // Other interfaces may be listed as well, so the loop looks for the one entry and notes that
    // it was there. Without the flag, an empty list would pass.
    bool found = false;
    for (const auto& entry : listed) {
        EXPECT_NE(entry.address, "192.168.51.3") << "an interface that is down was listed";
        if (entry.address == "192.168.50.3") {
            found = true;
            EXPECT_EQ(entry.name, "gpw0");
            EXPECT_GT(entry.index, 0);
        }
    }
    EXPECT_TRUE(found);

    QTemporaryDir emptySysfs;
    // The same interface is still up with its address, but nothing marks it as wireless, so there
    // is no Wi-Fi address.
    EXPECT_EQ(SystemNetworkAddressSource(emptySysfs.path()).wifiAddress(), std::nullopt);

    events.clear();
    ASSERT_TRUE(runIp({"addr", "del", "192.168.50.3/24", "dev", "gpw0"}));
    EXPECT_TRUE(events.wait(5000));
    // Deleting one end of a veth pair removes the other too.
    runIp({"link", "del", "gpw0"});
}

// A named namespace (`ip netns`, with a sysfs of its own) joined to the test's namespace by a
// veth pair; the probe program runs the real network state inside it.
class NamedNamespace {
public:
    // The process id keeps test processes that run at the same time apart. Linux limits interface
    // names to 15 characters, so those use at most five digits of it, for example gpo12345.
    NamedNamespace()
        : m_name(QStringLiteral("gp-netstate-%1").arg(::getpid())),
          m_outer(QStringLiteral("gpo%1").arg(::getpid() % 100000)),
          m_inner(QStringLiteral("gpi%1").arg(::getpid() % 100000)) {}
    ~NamedNamespace() {
        if (m_created)
            runIp({"netns", "del", m_name}); // takes the veth pair with it
    }
    bool create(QString* error) {
        if (!runIp({"netns", "add", m_name}, error))
            return false;
        // Set as soon as the namespace exists, so the destructor deletes it even when a later step
        // fails.
        m_created = true;
        // Creates the second end directly inside the namespace. A veth end has a carrier only
        // while both ends are up, so each is brought up on its own side. The steps stop at the
        // first failure.
        return runIp({"link", "add", m_outer, "type", "veth", "peer", "name", m_inner, "netns",
                      m_name},
                     error) &&
               runIp({"link", "set", m_outer, "up"}, error) &&
               inside({"link", "set", m_inner, "up"}) && inside({"link", "set", "lo", "up"});
    }
    // Each prepend goes to the front, so the name is added before the option: "addr add" becomes
    // "-n name addr add".
    bool inside(QStringList arguments) {
        arguments.prepend(m_name);
        arguments.prepend("-n");
        return runIp(arguments);
    }
    QString name() const { return m_name; }
    QString inner() const { return m_inner; }

private:
    QString m_name, m_outer, m_inner;
    bool m_created = false;
};

// Waits until the probe prints `expected` as a state line.
bool waitForState(QProcess& probe, const QByteArray& expected, QByteArray* seen) {
    // Lines already buffered are read before any waiting, so a state printed earlier is not
    // missed. Other states are skipped, and seen keeps the last one for the failure message. The 5
    // s limit applies to each wait for output and not to the whole search.
    QSignalSpy output(&probe, &QProcess::readyReadStandardOutput);
    for (;;) {
        while (probe.canReadLine()) {
            *seen = probe.readLine().trimmed();
            if (*seen == expected)
                return true;
        }
        if (!output.wait(5000))
            return false;
    }
}

// Each address change is made only after the previous state was seen, so every expected line
// belongs to one known step.
TEST(NetworkStateSystem, FollowsAddressChangesInsideANamedNamespace) {
    GP_REQUIRE_PRIVATE_NETWORK();
    NamedNamespace ns;
    QString error;
    if (!ns.create(&error))
        GTEST_SKIP() << "cannot create a named namespace: " << error.toStdString();

    QProcess probe;
    // The probe's log lines go to the test's own standard error, leaving its standard output to
    // the state lines that are parsed here.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start("ip",
                {"netns", "exec", ns.name(), test::testProgram("discovery/network_state_probe")});
    ASSERT_TRUE(probe.waitForStarted(5000));
    QByteArray seen;
    // Loopback is up, but its address is not in a private range, so the list is empty. Waiting for
    // this line also ensures that the probe has subscribed before the first address is added.
    ASSERT_TRUE(waitForState(probe, R"({"localIps":[],"initialized":true})", &seen)) << seen.data();

    ASSERT_TRUE(ns.inside({"addr", "add", "192.168.77.2/24", "dev", ns.inner()}));
    EXPECT_TRUE(waitForState(probe, R"({"localIps":["192.168.77.2"],"initialized":true})", &seen))
        << seen.data();
    // The new address ends in .1 and so stands behind the first one. It becomes the whole list
    // once the other is deleted.
    ASSERT_TRUE(ns.inside({"addr", "add", "10.77.0.1/24", "dev", ns.inner()}));
    EXPECT_TRUE(waitForState(
        probe, R"({"localIps":["192.168.77.2","10.77.0.1"],"initialized":true})", &seen))
        << seen.data();
    ASSERT_TRUE(ns.inside({"addr", "del", "192.168.77.2/24", "dev", ns.inner()}));
    EXPECT_TRUE(waitForState(probe, R"({"localIps":["10.77.0.1"],"initialized":true})", &seen))
        << seen.data();

    // Closing its standard input makes the probe's read return 0, upon which it quits. If that
    // takes over 5 s it is killed, and the second wait collects it before the namespace is
    // deleted.
    probe.closeWriteChannel();
    if (!probe.waitForFinished(5000)) {
        probe.kill();
        probe.waitForFinished(5000);
    }
}

} // namespace
