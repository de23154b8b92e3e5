// The host program: the application object, the hidden main window, the host channel, and the
// app library loaded by path from lib/glanceport beside bin/.

#include "glanceport/engine/app_entry.h"
#include "host_messenger.h"
#include "quit_signals.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glanceport"));
    QApplication::setOrganizationName(QStringLiteral("Glanceport"));
    // The app lives in the tray: closing its window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    gp::host::HostMessenger messenger;

    // A quit request reaches the app as its terminate event; with nobody listening yet the
    // process ends at once.
    gp::host::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &gp::host::QuitSignals::quitRequested, &app, [&messenger] {
        const QString channel = QString::fromLatin1(gp::engine::kPowerEventChannel);
        if (messenger.listenerCount(channel) > 0)
            messenger.sendEvent(channel, QStringLiteral("terminate_app"));
        else
            QCoreApplication::exit(0);
    });

    QQuickWindow window; // stays hidden until the app library shows it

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
    const gp::engine::AppEntryArguments entryArguments{gp::engine::kAppEntryAbiVersion, &window,
                                                       &messenger, arguments};
    entry(&entryArguments);
    return app.exec();
}
