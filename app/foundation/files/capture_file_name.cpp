/*
 * Builds timestamped capture names and claims a free path by creating the file there. The search
 * in uniqueFilePath only proposes a path; the exclusive creation here decides whether it is still
 * free.
 */
#include "foundation/files/capture_file_name.h"

#include "foundation/files/file_saver.h"
#include "foundation/files/upload_errors.h"

#include <QFile>
#include <QFileInfo>

namespace gp {

QString timestampedFileName(const QString& prefix, const QString& extension,
                            std::optional<QDateTime> time) {
    // The clock is read once, so date and time belong to the same moment.
    const QDateTime at = time.value_or(QDateTime::currentDateTime());
    const QDate date = at.date();
    const QTime clock = at.time();
    return prefix +
           QString::asprintf("_%d-%02d-%02d_%02d.%02d.%02d.", date.year(), date.month(), date.day(),
                             clock.hour(), clock.minute(), clock.second()) +
           extension;
}

QString captureFileName(std::optional<QDateTime> time) {
    return timestampedFileName(QStringLiteral("Screenshot"), QStringLiteral("png"), time);
}

QCoro::Task<QString> reserveCaptureFile(QString directory, QDateTime time) {
    co_return co_await reserveFreeFile(std::move(directory), captureFileName(time));
}

QCoro::Task<QString> reserveFreeFile(QString directory, QString name) {
    // Each failed attempt leaves a file at the name it tried, so the search moves on; the
    // search itself gives up after its own limit.
    for (;;) {
        const QString path = co_await uniqueFilePath(directory, name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            co_return path;
        // A file here means the name was taken after the search, so another search moves on. With
        // nothing there, or a folder, which the search does not count as taken, the same path
        // could come back forever, so this fails instead.
        const QFileInfo info(path);
        if (!info.exists() || info.isDir())
            throw FileSystemError(QStringLiteral("Cannot create file"), path, file.errorString());
    }
}

} // namespace gp
