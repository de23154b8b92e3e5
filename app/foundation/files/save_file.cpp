#include "foundation/files/save_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace gp {

std::optional<QString> commitSaveFile(QSaveFile& file) {
    // The flush's error stays in error() and errorString() here; commit() would forget it.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return file.errorString();
    // A file system that allocates late reports a full disk only now; commit() ignores it.
    if (file.handle() >= 0 && ::fdatasync(file.handle()) != 0) {
        const int error = errno;
        // EINVAL: a file that cannot be synced (a pipe, a special file) has nothing to lose.
        if (error != EINVAL)
            return QString::fromLocal8Bit(std::strerror(error));
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace gp
