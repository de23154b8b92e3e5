// A whole requester for end-to-end tests, never installed: runs the app library's own start-up
// without a window in the home it is given (its server starts at once), and for each line
//     capture <ip> <port> <fingerprint> <display>
// on standard input (display: a number, or "none") asks that device for a screenshot as the
// capture tab does: re-checks it, so that it is listed as a scan would list it, then captures
// through the device list view. Prints "capture ended: <ip> <display>" when that returns, or
// "capture failed: <why>". A line
//     port <port>
// stores that port in the settings and restarts the server and discovery on it as the settings
// page does, then prints "port set: <port>" (or "port failed: <why>"). Ends when standard input
// closes. With the arguments "--answer-bound-ms <n>" (taken out before the app sees its
// arguments) an accepted capture is awaited <n> ms instead of the app's own bound.

#include "composition/app_context.h"
#include "composition/bootstrap.h"
#include "discovery/nearby/nearby_devices_provider.h"
#include "discovery/scan/scan_service.h"
#include "foundation/async.h"
#include "foundation/settings/settings_notifier.h"
#include "peer_link/requests/pending_captures.h"
#include "peer_link/server/server_notifier.h"
#include "screens/devices/device_list_view.h"
#include "screens/settings/server_restart.h"
#include "support/headless_app.h"
#include "support/stdin_lines.h"

#include <QApplication>

#include <cstdio>

namespace {

void print(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The settings page's port change: the setting, then the restart of server and discovery.
QCoro::Task<> movePort(int port) {
    const auto container = gp::appContext().container;
    if (!container) {
        print(QStringLiteral("port failed: the start-up has not finished"));
        co_return;
    }
    gp::ProviderContainer& c = *container;
    auto& settings = c.read<gp::SettingsProvider>();
    auto& server = c.read<gp::ServerProvider>();
    auto stored = settings.setPort(port);
    co_await std::move(stored);
    gp::ServerRestart restart;
    restart.turns = gp::makeRestartTurns();
    restart.deviceName = [&settings] { return settings.state().deviceName; };
    restart.port = [&settings] { return settings.state().port; };
    restart.setDeviceName = [&settings](QString name) {
        return settings.setDeviceName(std::move(name));
    };
    restart.setPort = [&settings](int value) { return settings.setPort(value); };
    restart.restartServer = [&server](QString alias, int value) {
        return server.restartServer(std::move(alias), value);
    };
    restart.clearNearbyDevices = [&c] { c.read<gp::NearbyDevicesProvider>().clearNearbyDevices(); };
    restart.restartMulticast = [&c]() -> QCoro::Task<> {
        auto restarted = c.read<gp::ScanProvider>().restartMulticast();
        co_await std::move(restarted);
    };
    restart.startScan = [] {};
    auto restarted = gp::restartServerAndDiscovery(std::move(restart), std::nullopt, std::nullopt);
    const std::optional<QString> failure = co_await std::move(restarted);
    if (failure)
        print(QStringLiteral("port failed: ") + *failure);
    else
        print(QStringLiteral("port set: %1").arg(port));
}

QCoro::Task<> capture(QString line) {
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() == 2 && parts[0] == QLatin1String("port")) {
        bool valid = false;
        const int port = parts[1].toInt(&valid);
        if (valid) {
            co_await movePort(port);
            co_return;
        }
    }
    bool portOk = false, displayOk = false;
    const int port = parts.value(2).toInt(&portOk);
    const int display = parts.value(4).toInt(&displayOk);
    if (parts.size() != 5 || parts[0] != QLatin1String("capture") || !portOk ||
        (!displayOk && parts[4] != QLatin1String("none"))) {
        print(QStringLiteral("capture failed: not a capture line: ") + line);
        co_return;
    }
    const auto container = gp::appContext().container;
    if (!container) {
        print(QStringLiteral("capture failed: the start-up has not finished"));
        co_return;
    }
    gp::Device device;
    device.ip = parts[1];
    device.port = port;
    device.fingerprint = parts[3];
    auto nearby = container->readShared<gp::NearbyDevicesProvider>();
    co_await nearby->recheckDevice(device);
    const std::optional<gp::Device> listed = nearby->findByFingerprint(device.fingerprint);
    if (!listed) {
        print(QStringLiteral("capture failed: %1 does not answer").arg(device.ip));
        co_return;
    }
    const std::optional<int> monitor = displayOk ? std::optional<int>(display) : std::nullopt;
    auto view = container->readShared<gp::DeviceListViewProvider>();
    co_await view->captureDevice(*listed, monitor);
    print(QStringLiteral("capture ended: %1 %2").arg(device.ip, parts[4]));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gp::test::prepareHeadlessApp();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--answer-bound-ms"));
        at >= 0 && at + 1 < arguments.size()) {
        const auto bound = std::chrono::milliseconds(arguments.at(at + 1).toLongLong());
        arguments.remove(at, 2);
        gp::appContext().overrides = [bound](gp::ProviderContainer& container) {
            container.override<gp::CaptureAnswerBoundProvider>(
                std::make_shared<std::chrono::milliseconds>(bound));
        };
    }
    gp::appContext().arguments = arguments;
    // No window: the start-up then starts the server at once.
    gp::runDetached(gp::appMain(arguments), QStringLiteral("Start-up failed"));

    gp::test::StdinLines reader(capture, QStringLiteral("Capture request failed"));
    return app.exec();
}
