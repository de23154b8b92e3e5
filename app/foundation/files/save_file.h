#pragma once
// Ends a file written through QSaveFile so that the old file is replaced only by one that holds
// every byte written to it.

#include <QSaveFile>
#include <QString>

#include <optional>

namespace gp {

// Flushes `file` to the disk and commits it only when every byte got there: Qt 6.4 buffers
// small writes, and its commit() loses a failure of the final flush (a full disk) and of the
// sync, then renames the short file over the old one. Answers none on success, else the reason
// ("No space left on device"); the old file is then untouched and the temporary goes when
// `file` does.
std::optional<QString> commitSaveFile(QSaveFile& file);

} // namespace gp
