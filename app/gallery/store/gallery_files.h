#pragma once
// The file steps of an import into the gallery.

#include "foundation/models/date_time.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace gp {

class DiskThread;

// A free path in `destination` for the file at `source`: its own name, or a timestamped "IMG"
// name (local time of `now`) for files handed over by the platform's image picker.
QCoro::Task<QString> importTargetPath(QString destination, QString source, DateTime now);

// Renames `source` to `target` when `move` is set, else copies it. A rename that fails (for
// example across file systems) becomes a copy, and the source stays where it is: it is never
// removed, so a copy that breaks off cannot cost the only good file. Throws when the file did
// not arrive. The rename and the copy run on `disk`, so a large file keeps the window drawing;
// the task ends once the file is in place.
QCoro::Task<> moveOrCopyFile(QString source, QString target, bool move, DiskThread& disk);

} // namespace gp
