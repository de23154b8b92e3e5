#include "fuzz/fuzz_target.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace gp::fuzz {

void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    std::abort();
}

const QString& scratchFolder() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/glanceport-fuzz-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

void resetScratch() {
    QDir dir(scratchFolder());
    dir.removeRecursively();
    QDir().mkpath(scratchFolder());
}

} // namespace gp::fuzz

#ifdef GP_FUZZ_ENTRY
// The targets' code runs on the toolkit's objects (files, coroutines with a loop to finish on,
// image readers with their plugins), which need an application object.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}
#endif
