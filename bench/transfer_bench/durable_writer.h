#pragma once
// The disk's own limit for what the receiver does with an upload: a plain C writer, no network,
// that writes the file in 1 MiB pieces and flushes it to disk every 64 MiB and at the end, the
// pattern after which the receiver answers. nginx answers before its file is on disk, so this
// is the durable anchor beside it.

#include <QString>

namespace bench {

// Writes `bytes` random bytes to a new file at `path` in that pattern and removes it again;
// the seconds from the open to the last flush's return, or a negative value when it failed.
double durableWriteSeconds(const QString& path, qint64 bytes);

} // namespace bench
