// The host program: the application object, the hidden main window, the host's own platform
// pieces, and the app library loaded by path from lib/glanceport beside bin/.

#include "glanceport/engine/app_entry.h"
#include "host_channel_handler.h"
#include "host_messenger.h"
#include "platform/host_platform.h"
#include "platform/linux/scene_graph_backend.h"
#include "platform/linux/x11_taskbar.h"
#include "power_events.h"
#include "quit_signals.h"
#include "session_quit.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QLibrary>
#include <QQuickWindow>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    // Before anything slow: a quit request during start-up must not kill the process.
    gp::host::QuitSignals::installHandlers();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glanceport"));
    QApplication::setOrganizationName(QStringLiteral("Glanceport"));
    QGuiApplication::setDesktopFileName(QStringLiteral("glanceport"));
    // The app lives in the tray: closing its window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    gp::host::HostMessenger messenger;
    // The sleep, wake and terminate component exists before anything can ask to quit.
    gp::host::PowerEvents power(messenger, [](int code) { QCoreApplication::exit(code); });

    // Decided before the window exists: its render loop is picked when it is made.
    gp::host::chooseSceneGraphBackend();
    QQuickWindow window; // stays hidden until the app library shows it

    // The host's own pieces, in this order, before the app library runs: the host channel
    // handler, then the sleep, wake and terminate component.
    // The X server is asked off the main thread: one that hangs must not freeze the app.
    gp::host::HostChannelHandler::install(
        messenger, std::make_shared<gp::host::HostChannelHandler>(
                       gp::host::createLinuxPlatform(),
                       std::make_shared<gp::host::QWindowState>(&window), qint64(::getpid()),
                       std::make_shared<gp::host::BoundedCalls>(
                           gp::host::HostChannelHandler::kDisplayCallBound)));
    gp::host::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &gp::host::QuitSignals::quitRequested, &power,
                     &gp::host::PowerEvents::requestTerminate);
    // The session's end takes the same path: the exit announcement, then the end, never a hide.
    gp::host::SessionQuit sessionQuit;
    QObject::connect(&sessionQuit, &gp::host::SessionQuit::quitRequested, &power,
                     &gp::host::PowerEvents::requestTerminate);
    power.watchLogind(QDBusConnection::systemBus());

    const QString libraryPath =
        QDir(QCoreApplication::applicationDirPath())
            .absoluteFilePath(QStringLiteral("../lib/glanceport/libglanceport-app.so"));
    QLibrary library(QDir::cleanPath(libraryPath));
    library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }
    auto entry = reinterpret_cast<gp::engine::AppEntryFunction>(
        library.resolve(gp::engine::kAppEntrySymbol));
    if (!entry) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    gp::host::X11Taskbar taskbar;
    const gp::engine::AppEntryArguments entryArguments{gp::engine::kAppEntryAbiVersion, &window,
                                                       &messenger, arguments, &taskbar};
    entry(&entryArguments);
    return app.exec();
}
