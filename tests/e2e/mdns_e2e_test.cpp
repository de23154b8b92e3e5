// mDNS between two network namespaces of the test's own, each with its own avahi-daemon on a
// private system bus: a whole instance as avahi-browse sees it, peers that avahi-publish
// announces for a fake peer, an alias too long for one DNS label, and two instances that find
// each other by mDNS alone.

#include "support/avahi_daemon.h"
#include "support/e2e_instances.h"
#include "support/qt_printers.h"
#include "support/test_identity.h"
#include "support/tls_test_server.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace gp::test;

namespace {

// Publishing, browsing and the expected log lines all use this string, so it has to equal the type
// the instances advertise under.
const QString kType = QStringLiteral("_corvane-glancept._tcp");
const QString kAddressA = QStringLiteral("10.201.14.1");
const QString kAddressB = QStringLiteral("10.201.14.2");

// Each test gets a fresh pair of namespaces with one daemon in each. What A advertises is read
// back through B's daemon, and what B publishes has to show up in A's log, so each check crosses
// the link between them.
class MdnsNamespacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        net = std::make_unique<NamespacePair>(kAddressA, kAddressB);
        // A machine that cannot make namespaces skips the tests, while a daemon that does not come
        // up fails them. Either way the test body does not run.
        if (!net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << net->error().toStdString();
        // The process id keeps the names of test programs running at the same time apart.
        const QString pid = QString::number(::getpid());
        avahiA = std::make_unique<AvahiDaemon>(net->a(), "gp-a", "gpa-" + pid);
        avahiB = std::make_unique<AvahiDaemon>(net->b(), "gp-b", "gpb-" + pid);
        ASSERT_TRUE(avahiA->isReady()) << avahiA->error().toStdString();
        ASSERT_TRUE(avahiB->isReady()) << avahiB->error().toStdString();
    }
    // Publishes in B and waits until B's daemon holds the name.
    void publish(QProcess& process, const QString& name, int port, const QStringList& txt) {
        // avahi-publish keeps a service registered only while it runs, so the caller owns the
        // process: it must outlive the checks, and ending it withdraws the record. Each TXT entry
        // is an argument of its own after the port.
        avahiB->startTool(process, "avahi-publish",
                          QStringList{"-s", name, kType, QString::number(port)} + txt);
        // Peeking leaves the output in the buffer, so the failure message can still print it.
        ASSERT_TRUE(waitUntil([&] { return process.peek(4096).contains("Established"); }, 20000,
                              {&process}))
            << process.readAll().toStdString();
    }
    static QJsonObject prefsWith(const QJsonObject& values) {
        QJsonObject prefs = values;
        // insert() replaces an existing key, so both scans are off whatever the caller passes.
        prefs.insert("multicast_scan", false);
        prefs.insert("full_net_scan", false);
        return prefs;
    }

    // Declared before the daemons and therefore destroyed after them: they go while their
    // namespaces still exist.
    std::unique_ptr<NamespacePair> net;
    std::unique_ptr<AvahiDaemon> avahiA, avahiB;
};

} // namespace

TEST_F(MdnsNamespacesTest, AnInstanceTakesTheAlternativeNameAndListsOnlyPeersItsHelloConfirms) {
    QProcess taken;
    // Has to be established before A starts, since A must find its name already taken.
    publish(taken, "Glanceport", 4000, {"v=G10", "fp=0000"});
    const TestIdentity identityB = makeTestIdentity("b");
    TlsTestServer peer(identityB);
    {
        // A socket stays in the namespace it was created in, so the peer starts listening inside
        // B. Port 0 lets the system choose, which is why the port is read back from the peer
        // below.
        InNamespace b(net->b());
        ASSERT_TRUE(peer.listen(QHostAddress(kAddressB), 0));
    }
    peer.setHandler([&](const TlsTestServer::Request&) {
        return TlsTestServer::Reply{
            200, QJsonDocument::fromVariant(QVariantMap{{"alias", "Fake B"},
                                                        {"deviceType", "mac"},
                                                        {"fingerprint", identityB.fingerprint},
                                                        {"port", peer.port()},
                                                        {"version", "G10"}})
                     .toJson()};
    });

    Instance a("A", net->a());
    a.setSystemBus(avahiA->busAddress());
    ASSERT_TRUE(QDir().mkpath(a.folder()));
    // A blank alias counts as none: the name A then tries is "Glanceport".
    ASSERT_TRUE(a.writePreferences(prefsWith({{"alias", "   "}})));
    ASSERT_TRUE(a.start({}));
    // The closing quote matters: without it this would also match the line for "Glanceport #2".
    const QByteArray advertised = "[mDNS] Advertising \"Glanceport\" on " + kType.toUtf8();
    EXPECT_TRUE(a.waitForLine("[mDNS] Advertise name already exists: Glanceport", 20000))
        << a.output().toStdString();
    // A name the network refused was never advertised.
    EXPECT_FALSE(a.output().contains(advertised));
    EXPECT_TRUE(a.waitForLine(
        "[mDNS] Advertising \"Glanceport #2\" on " + kType.toUtf8() + " port 41283", 20000));
    const QString fingerprintA = a.preferences().value("fingerprint").toString();
    const QStringList records = avahiB->browseUntil(kType, "Glanceport #2", 20000);
    // Counted from 0, the fields between semicolons are 3 the name, 7 the address, 8 the port and
    // 9 the TXT strings. A colon in the address means IPv6, and those records are passed over.
    const auto record = std::find_if(records.begin(), records.end(), [](const QString& line) {
        return line.section(';', 3, 3) == "Glanceport #2" && !line.section(';', 7, 7).contains(':');
    });
    // Must stay fatal, as the lines below dereference the iterator.
    ASSERT_NE(record, records.end()) << a.output().toStdString();
    SCOPED_TRACE(record->toStdString());
    EXPECT_EQ(record->section(';', 7, 7), kAddressA);
    EXPECT_EQ(record->section(';', 8, 8), "41283");
    // Compared as one string, so an additional TXT entry or another order fails too.
    EXPECT_EQ(record->section(';', 9),
              "\"ip4=" + kAddressA + "\" \"fp=" + fingerprintA + "\" \"v=G10\"");

    // A published fingerprint that the peer's certificate contradicts lists nothing.
    const QString port = QString::number(peer.port());
    QProcess impostor;
    // Y and X below name the same address and port and differ in the fingerprint: the peer
    // presents b's certificate, but Y claims c's.
    publish(impostor, "Y", peer.port(),
            {"v=G10", "fp=" + makeTestIdentity("c").fingerprint, "ip4=" + kAddressB});
    EXPECT_TRUE(
        a.waitForLine("[mDNS] Could not verify any endpoint for Y in " + kAddressB.toUtf8(), 20000))
        << a.output().toStdString();
    // Read without waiting, so the failed hello has to be logged before the verdict awaited above.
    EXPECT_TRUE(
        a.output().contains("[TCP] Failed /HELLO to " + kAddressB.toUtf8() + ":" + port.toUtf8()));
    EXPECT_FALSE(a.output().contains("[TCP] Discovered Fake B"));

    QProcess publisher;
    publish(publisher, "X", peer.port(),
            {"v=G10", "fp=" + identityB.fingerprint, "ip4=" + kAddressB});
    EXPECT_TRUE(
        a.waitForLine("[mDNS] Verified X at " + kAddressB.toUtf8() + ":" + port.toUtf8(), 20000))
        << a.output().toStdString();
    EXPECT_TRUE(a.output().contains("[TCP] Discovered Fake B, " + kAddressB.toUtf8()));

    // Gone from mDNS: A checks the device at once rather than at its next heartbeat.
    const qsizetype before = peer.requests().size();
    // The requests were counted before this, so a check that reaches the peer before A logs the
    // loss still counts.
    publisher.terminate();
    EXPECT_TRUE(a.waitForLine("[mDNS] Lost X at " + kAddressB.toUtf8(), 20000))
        << a.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return peer.requests().size() > before; }, 5000, {a.process()}))
        << a.output().toStdString();
    a.stop();
}

TEST_F(MdnsNamespacesTest, AnAliasLongerThanOneLabelIsAdvertisedCutAt63Bytes) {
    const QString alias(22, QChar(0x4E2D)); // 66 bytes of UTF-8
    // U+4E2D takes 3 bytes in UTF-8, so 21 characters make exactly 63 bytes, the longest a DNS
    // label may be; the 22nd would make 66.
    const QString cut = alias.left(21);
    Instance a("A", net->a());
    a.setSystemBus(avahiA->busAddress());
    ASSERT_TRUE(QDir().mkpath(a.folder()));
    ASSERT_TRUE(a.writePreferences(prefsWith({{"alias", alias}})));
    ASSERT_TRUE(a.start({}));
    EXPECT_TRUE(a.waitForLine(
        "[mDNS] Advertising \"" + cut.toUtf8() + "\" on " + kType.toUtf8() + " port 41283", 20000))
        << a.output().toStdString();
    const QStringList records = avahiB->browseUntil(kType, cut, 20000);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [&](const QString& line) {
                                return line.section(';', 3, 3) == cut &&
                                       line.section(';', 7, 7) == kAddressA;
                            }))
        << records.join('\n').toStdString() << a.output().toStdString();
    // The shortened name has to be accepted without a failed attempt before it.
    EXPECT_FALSE(a.output().contains("Advertise failed")) << a.output().toStdString();
    a.stop();
}

TEST_F(MdnsNamespacesTest, TwoInstancesFindEachOtherByMdnsAlone) {
    Instance a("A", net->a()), b("B", net->b());
    a.setSystemBus(avahiA->busAddress());
    b.setSystemBus(avahiB->busAddress());
    for (const auto& [instance, alias] : {std::pair{&a, "Desk A"}, std::pair{&b, "Desk B"}}) {
        ASSERT_TRUE(QDir().mkpath(instance->folder()));
        // Written before either instance starts, so both come up with their alias and with the
        // scans off.
        ASSERT_TRUE(instance->writePreferences(prefsWith({{"alias", alias}})));
    }
    ASSERT_TRUE(a.start({}));
    ASSERT_TRUE(b.start({}));
    // Whichever verifies first lists the other, whose hello then lists it in turn: the second
    // finds its peer listed already ("Using known endpoint ...").
    EXPECT_TRUE(a.waitForLine(" Desk B at " + kAddressB.toUtf8() + ":41283", 30000))
        << a.output().toStdString();
    // The pattern begins at the space before the alias and leaves out the verb, so it matches
    // whether this side verified the peer or already knew it.
    EXPECT_TRUE(b.waitForLine(" Desk A at " + kAddressA.toUtf8() + ":41283", 30000))
        << b.output().toStdString();
    EXPECT_TRUE(a.output().contains("[TCP] Discovered Desk B, " + kAddressB.toUtf8()));
    EXPECT_TRUE(b.output().contains("[TCP] Discovered Desk A, " + kAddressA.toUtf8()));
    // No UDP line at all on either side rules out multicast discovery as the way they met.
    EXPECT_FALSE(a.output().contains("[UDP]") || b.output().contains("[UDP]"));
    a.stop();
    b.stop();
}
