// Prints the network state as one JSON line each time it changes, until standard input closes.
// Log lines go to standard error so that standard output carries states only.

#include "discovery/network_state/network_state_notifier.h"
#include "foundation/logging/logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gp::logging::setRecordSink([](const gp::LogRecord& record) {
        std::fprintf(stderr, "%s\n", gp::formatLogRecord(record).toUtf8().constData());
    });

    gp::NetworkStateNotifier notifier(std::make_unique<gp::SystemNetworkAddressSource>(),
                                      gp::systemConnectivityWatcherFactory(),
                                      gp::systemTimerFactory());
    QObject::connect(&notifier, &gp::NotifierBase::stateChanged, [&notifier] {
        std::printf("%s\n", gp::toJsonText(notifier.state()).toUtf8().constData());
        std::fflush(stdout);
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });

    // The first state is printed once the connectivity subscription exists.
    notifier.dispatch(gp::RefreshNetworkStateAction{});
    return app.exec();
}
