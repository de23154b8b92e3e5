/*
 * Reads the process's RLIMIT_NOFILE pair and writes it back with the soft value lifted to the hard
 * one, which needs no privilege.
 */
#include "foundation/utils/descriptor_limit.h"

#include "foundation/logging/logger.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace gp {

void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    // Kept for the warning, because the field is overwritten next.
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        Logger::get(QStringLiteral("Init"))
            .warning(QStringLiteral("Cannot raise the descriptor limit from %1").arg(soft),
                     QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace gp
