#include "gallery/store/gallery_files.h"

#include "foundation/files/capture_file_name.h"
#include "foundation/files/file_saver.h"
#include "foundation/files/upload_errors.h"

#include <QFile>

#include <cstdio>

namespace gp {

QCoro::Task<QString> importTargetPath(QString destination, QString source, DateTime now) {
    QString normalized = source;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString baseName = normalized.mid(normalized.lastIndexOf(QLatin1Char('/')) + 1);
    QString wanted = baseName;
    if (baseName.startsWith(QLatin1String("image_picker_"))) {
        const qsizetype dot = source.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot < 0 ? QString() : source.mid(dot + 1).toLower();
        wanted = timestampedFileName(QStringLiteral("IMG"), extension,
                                     now.toLocal().toQDateTime());
    }
    co_return co_await uniqueFilePath(destination, wanted);
}

QCoro::Task<> moveOrCopyFile(QString source, QString target, bool move) {
    // std::rename, not QFile::rename: Qt's own fallback copies and then deletes the source.
    if (move && std::rename(QFile::encodeName(source).constData(),
                            QFile::encodeName(target).constData()) == 0)
        co_return;
    QFile file(source);
    if (!file.copy(target))
        throw FileSystemError(QStringLiteral("Cannot copy file"), source, file.errorString());
}

} // namespace gp
