#pragma once
// Fakes of the discovery tests: a clock on the fake timeline, and a peer side that records
// every info probe and hello and answers per address, from the event loop or when released.

#include "discovery/nearby/nearby_services.h"
#include "foundation/async/shared_completion.h"
#include "foundation/timing/clock.h"
#include "support/fake_timeline.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

namespace gp::test {

inline void drainEvents() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::sendPostedEvents();
}

inline Device peerDevice(const QString& ip, const QString& fingerprint,
                         const QString& alias = QStringLiteral("Mac")) {
    Device d;
    d.ip = ip;
    d.port = 41283;
    d.fingerprint = fingerprint;
    d.alias = alias;
    d.deviceType = DeviceType::mac;
    return d;
}

struct FakePeers final : DeviceInfoProbe, HelloSender {
    // Per address, the device that answers there; absent: none.
    QHash<QString, Device> answers;
    // Addresses whose answers wait for release().
    bool holdAll = false;
    QSet<QString> held;
    QList<std::pair<QString, SharedCompletion<std::optional<Device>>>> pending;
    QStringList infoCalls;  // "<ip>" or "<ip> <expected>"
    QStringList helloCalls; // "<ip>:<port>"
    // Addresses whose failed hellos count as timed out.
    QSet<QString> timedOut;
    int open = 0;
    int mostOpen = 0;

    QCoro::Task<std::optional<Device>> answer(QString ip, std::optional<QString> expected) {
        std::optional<Device> device;
        if (answers.contains(ip) &&
            (!expected || answers[ip].fingerprint.compare(*expected, Qt::CaseInsensitive) == 0))
            device = answers[ip];
        SharedCompletion<std::optional<Device>> reply;
        if (holdAll || held.contains(ip))
            pending.append({ip, reply});
        else
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [reply, device]() mutable { reply.complete(device); },
                Qt::QueuedConnection);
        mostOpen = std::max(mostOpen, ++open);
        device = co_await reply.wait();
        --open;
        co_return device;
    }
    QCoro::Task<std::optional<Device>> fetchDeviceInfo(bool, QString ip, int,
                                                       std::optional<QString> expected) override {
        infoCalls << (expected ? ip + QLatin1Char(' ') + *expected : ip);
        return answer(ip, expected);
    }
    QCoro::Task<std::optional<Device>> postHello(std::optional<QString> expected, QString ip,
                                                 int port) override {
        helloCalls << ip + QLatin1Char(':') + QString::number(port);
        return answer(ip, expected);
    }
    bool lastHelloTimedOut(const QString& ip, int) const override { return timedOut.contains(ip); }
    // Answers every held request of the address (all when empty) as scripted.
    void release(const QString& ip = {}) {
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& [at, reply] : waiting) {
            if (!ip.isEmpty() && at != ip) {
                pending.append({at, reply});
                continue;
            }
            std::optional<Device> device;
            if (answers.contains(at))
                device = answers[at];
            reply.complete(device);
        }
    }
};

} // namespace gp::test
