#pragma once
// Where the program's own files lie: the host program's folder (bin/, with the screenshot
// tool beside it) and the app library's folder (lib/glanceport, with the locale modules
// beside it). Found from the running code in the app; a program built from the layers for
// another folder (a test, a probe, a benchmark) names the build tree's folders once at start.

#include <QString>

namespace gp {

struct InstallPaths {
    QString programFolder;
    QString libraryFolder;
};

// The folders set last, else the running program's folder and the app library's folder.
InstallPaths installPaths();
void setInstallPaths(InstallPaths paths);

} // namespace gp
