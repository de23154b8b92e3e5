// The first smart scan of a whole instance over a typed address range, seen from the other
// namespace: B answers for every address of 10.201.8.0/24 (a local route there) and records
// which address each connection was made to; two of them are fake devices with certificates
// of their own.

#include "foundation/models/device.h"
#include "support/e2e_instances.h"
#include "support/test_identity.h"

#include <QJsonArray>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

const QString kAddressA = QStringLiteral("10.201.10.1");
const QString kAddressB = QStringLiteral("10.201.10.2");

// Accepts every connection, records the address it was made to, and answers the info route
// over TLS only at the addresses of the fake devices; elsewhere it closes at once.
class AddressRecorder : public QTcpServer {
public:
    QMap<QString, TestIdentity> devices;
    QStringList dialled;

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const QString local = socket->localAddress().toString();
        dialled << local;
        if (!devices.contains(local)) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        const TestIdentity& identity = devices[local];
        socket->setLocalCertificate(identity.certificate);
        socket->setPrivateKey(identity.privateKey);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [socket, request, identity, local] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n"))
                return;
            const QByteArray body =
                QStringLiteral(
                    R"({"alias":"Fake %1","deviceModel":"macOS","deviceType":"mac","fingerprint":"%2","port":41283,"version":"G10"})")
                    .arg(local, identity.fingerprint)
                    .toUtf8();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: "
                          "close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }
};

} // namespace

TEST(RangeScanEndToEnd, TheFirstScanDialsEveryAddressOfTheRangeOnceAndListsTheDevicesThere) {
    NamespacePair net(kAddressA, kAddressB);
    if (!net.isReady())
        GTEST_SKIP() << "network namespaces cannot be made here: " << net.error().toStdString();
    for (const QStringList& step :
         {QStringList{"-n", net.b(), "route", "add", "local", "10.201.8.0/24", "dev", "lo"},
          QStringList{"-n", net.a(), "route", "add", "10.201.8.0/24", "via", kAddressB}})
        ASSERT_TRUE(runTool("ip", step).ok()) << step.join(' ').toStdString();

    AddressRecorder recorder;
    recorder.devices.insert("10.201.8.12", makeTestIdentity("twelve"));
    recorder.devices.insert("10.201.8.33", makeTestIdentity("thirty-three"));
    {
        InNamespace b(net.b());
        ASSERT_TRUE(recorder.listen(QHostAddress::AnyIPv4, 41283));
    }

    Instance a("A", net.a());
    ASSERT_TRUE(a.start({}));
    a.stop();
    FavoriteDevice stored;
    stored.id = "00000000000000000000000000000015";
    stored.fingerprint = QString(40, QLatin1Char('f'));
    stored.ip = "10.201.8.15";
    stored.port = 41283;
    stored.alias = "Stored";
    QJsonObject prefs = a.preferences();
    prefs.insert("mdns_scan", false);
    prefs.insert("multicast_scan", false);
    prefs.insert("scan_ip_range", "10.201.8.10-40");
    prefs.insert("devices", QJsonArray{toJsonText(stored)});
    ASSERT_TRUE(a.writePreferences(prefs));
    recorder.dialled.clear();
    ASSERT_TRUE(a.start({}));
    ASSERT_TRUE(a.waitForLine("[TCP] Discovered Fake 10.201.8.33, 10.201.8.33", 30000))
        << a.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return recorder.dialled.size() >= 31; }, 30000, {a.process()}));
    waitUntil([] { return false; }, 500, {a.process()}); // nothing more may follow

    QStringList expected;
    for (int host = 10; host <= 40; ++host)
        expected << QStringLiteral("10.201.8.%1").arg(host);
    QStringList dialled = recorder.dialled;
    std::sort(dialled.begin(), dialled.end(), [](const QString& l, const QString& r) {
        return l.section('.', 3).toInt() < r.section('.', 3).toInt();
    });
    EXPECT_EQ(dialled, expected);
    // The stored device's address was the first one asked.
    EXPECT_EQ(recorder.dialled.value(0), "10.201.8.15");
    const QByteArray output = a.output();
    EXPECT_EQ(output.count("[TCP] Discovered "), 2) << output.toStdString();
    EXPECT_TRUE(output.contains("[TCP] Discovered Fake 10.201.8.12, 10.201.8.12"));
    a.stop();
}
