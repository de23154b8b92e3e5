#pragma once
// Names of new screenshot files, and a reserved path for one.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace gp {

// prefix_YYYY-MM-DD_HH.MM.SS.extension, with the fields of `time` in its own time zone
// (the current local time when absent).
QString timestampedFileName(const QString& prefix, const QString& extension,
                            std::optional<QDateTime> time = std::nullopt);

// "Screenshot_....png" for `time`.
QString captureFileName(std::optional<QDateTime> time = std::nullopt);

// A free path in `directory` for a capture taken at `time`, taken at once by an empty file
// created exclusively: two captures of the same second never get the same path, even before
// the screenshot tool has written either. The caller owns the file and removes it on failure.
QCoro::Task<QString> reserveCaptureFile(QString directory, QDateTime time);

// The free path nearest `name` in `directory` ("a.jpg", else "a-2.jpg", ...), taken at once by
// an empty file created exclusively. The caller owns the file.
QCoro::Task<QString> reserveFreeFile(QString directory, QString name);

} // namespace gp
