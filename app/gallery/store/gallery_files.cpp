/*
 * Names and places one imported file. The path that importTargetPath answers is meant as the
 * target of moveOrCopyFile, whose blocking calls run on a DiskThread while the coroutine waits.
 */
#include "gallery/store/gallery_files.h"

#include "foundation/files/capture_file_name.h"
#include "foundation/files/disk_thread.h"
#include "foundation/files/file_saver.h"
#include "foundation/files/upload_errors.h"

#include <QFile>

#include <cstdio>
#include <functional>
#include <memory>

namespace gp {

QCoro::Task<QString> importTargetPath(QString destination, QString source, DateTime now) {
    QString normalized = source;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString baseName = normalized.mid(normalized.lastIndexOf(QLatin1Char('/')) + 1);
    QString wanted = baseName;
    // For /tmp/image_picker_7.JPG the new name is built from IMG, the extension jpg and the local
    // time; a source without a dot gives an empty extension.
    if (baseName.startsWith(QLatin1String("image_picker_"))) {
        const qsizetype dot = source.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot < 0 ? QString() : source.mid(dot + 1).toLower();
        wanted = timestampedFileName(QStringLiteral("IMG"), extension, now.toLocal().toQDateTime());
    }
    co_return co_await uniqueFilePath(destination, wanted);
}

QCoro::Task<> moveOrCopyFile(QString source, QString target, bool move, DiskThread& disk) {
    // Written by the worker, read here only after it has answered.
    auto failure = std::make_shared<QString>();
    std::function<int()> job = [source, target, move, failure] {
        // std::rename, not QFile::rename: Qt's own fallback copies and then deletes the source.
        if (move && std::rename(QFile::encodeName(source).constData(),
                                QFile::encodeName(target).constData()) == 0)
            return 0;
        // QFile::copy fails on an existing target instead of replacing it, so the target has to be
        // a free path.
        QFile file(source);
        if (file.copy(target))
            return 0;
        *failure = file.errorString();
        // The job only reports by its return value; the exception is raised after the await, in
        // the coroutine.
        return 1;
    };
    const int result = co_await disk.run(std::move(job));
    if (result != 0)
        throw FileSystemError(QStringLiteral("Cannot copy file"), source, *failure);
}

} // namespace gp
