/*
 * Answers with the folders stored by setInstallPaths(), or else works them out again on each call.
 */
#include "foundation/utils/install_paths.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>
#include <optional>

namespace gp {

namespace {
std::optional<InstallPaths>& chosenPaths() {
    static std::optional<InstallPaths> paths;
    return paths;
}

// The folder of the shared object (or program) that holds this code.
QString folderOfThisCode() {
    Dl_info info{};
    // dladdr finds the loaded object that contains an address, so this function's own address
    // leads to its library; on failure the folder is an empty string.
    if (dladdr(reinterpret_cast<void*>(&folderOfThisCode), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}
} // namespace

InstallPaths installPaths() {
    if (chosenPaths())
        return *chosenPaths();
    return InstallPaths{QCoreApplication::applicationDirPath(), folderOfThisCode()};
}

void setInstallPaths(InstallPaths paths) {
    chosenPaths() = std::move(paths);
}

} // namespace gp
