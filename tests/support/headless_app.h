#pragma once
// The application object of a program that runs the app's own start-up without its window
// (the capture requester, the gallery actor): named as the app, so that it finds the same
// folders, kept running without windows, and with the locale modules of the build tree
// (GP_BUILD_DIR of the program's target), which are not beside the program.

#include "foundation/utils/install_paths.h"

#include <QApplication>
#include <QString>

namespace gp::test {

inline void prepareHeadlessApp() {
    QApplication::setApplicationName(QStringLiteral("Glanceport"));
    QApplication::setOrganizationName(QStringLiteral("Glanceport"));
    QApplication::setQuitOnLastWindowClosed(false);
    gp::setInstallPaths(
        {QStringLiteral(GP_BUILD_DIR "/bin"), QStringLiteral(GP_BUILD_DIR "/lib/glanceport")});
}

} // namespace gp::test
