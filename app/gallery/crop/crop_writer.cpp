/*
 * Turns a finished crop into a stored gallery item. A worker encodes the pixels and writes a
 * temporary file; the awaiting coroutine then checks that the item still exists and takes one of
 * two paths. A crop that keeps its name replaces the source, with a hard link holding the old
 * bytes for a rollback; a renamed one fills a newly reserved file and removes the source at the
 * end. Each step cleans up what earlier ones left before passing its exception on, so the order of
 * steps matters.
 */
#include "gallery/crop/crop_writer.h"

#include "foundation/files/capture_file_name.h"

#include "foundation/app_error.h"
#include "foundation/files/file_saver.h"
#include "foundation/files/upload_errors.h"
#include "gallery/crop/background_job.h"
#include "gallery/store/gallery_notifier.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace gp {

namespace {
// An exception from the hook counts as a failure of the step, so once files exist the calls sit
// inside the try blocks that clean up.
void runStep(const CropStepHook& hook, const char* step) {
    if (hook)
        hook(QString::fromLatin1(step));
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes the bytes to a new hidden file beside `path` and flushes them to the disk; answers its
// path. A failure leaves no file behind.
QString writeBeside(const QString& path, const QByteArray& bytes, const CropStepHook& hook) {
    const QString temporary = temporaryUploadPath(path);
    QFile file(temporary);
    try {
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw AppError(
                QStringLiteral("Could not write %1: %2").arg(temporary, file.errorString()));
        runStep(hook, "write");
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw AppError(
                QStringLiteral("Could not write %1: %2").arg(temporary, file.errorString()));
        // Flushing only hands the bytes to the system; this forces them to the disk before a
        // rename can give them the image's name.
        if (::fsync(file.handle()) != 0)
            throw AppError(
                QStringLiteral("Could not write %1: %2").arg(temporary, systemError(errno)));
        file.close();
    } catch (...) {
        file.close();
        deleteFileIfExistsNow(temporary);
        throw;
    }
    return temporary;
}

// Puts `temporary` in the place of `target` in one rename (both lie in one folder), replacing
// what is there. On failure `temporary` is removed and `target` is untouched.
void replaceWith(const QString& temporary, const QString& target, const CropStepHook& hook) {
    try {
        runStep(hook, "replace");
        if (std::rename(QFile::encodeName(temporary).constData(),
                        QFile::encodeName(target).constData()) != 0)
            throw AppError(
                QStringLiteral("Could not write %1: %2").arg(target, systemError(errno)));
    } catch (...) {
        deleteFileIfExistsNow(temporary);
        throw;
    }
}

// A second name for the image's current bytes (a hard link, no copy), so that a failure after
// the replace can put them back.
QString keepOldBytes(const QString& path) {
    // The later rename changes only which file the image's name points to, so the old bytes stay
    // reachable under this second name. Where the link cannot be made, the crop stops with the
    // image untouched.
    const QString kept = temporaryUploadPath(path);
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) != 0)
        throw AppError(QStringLiteral("Could not write %1: %2").arg(path, systemError(errno)));
    return kept;
}

// The rename also uses up the kept name, so the caller has no link to delete afterwards.
void putBack(const QString& kept, const QString& path) {
    std::rename(QFile::encodeName(kept).constData(), QFile::encodeName(path).constData());
}

bool inGallery(const GalleryNotifier& gallery, const QString& id) {
    for (const GalleryItem& item : gallery.state())
        if (item.id == id)
            return true;
    return false;
}

} // namespace

QCoro::Task<std::optional<GalleryItem>> bumpItemVersion(GalleryNotifier& gallery, QString id,
                                                        std::optional<QString> newFileName) {
    // The change is made to the item the action is handed, not to a copy taken before the crop.
    // Raising the version, say from 3 to 4, turns the image cache key "id/3/200" into "id/4/200",
    // so the old picture is no longer found.
    ReplaceGalleryItemAction action{std::move(id), [newFileName](GalleryItem item) {
                                        if (newFileName)
                                            item.fileName = *newFileName;
                                        item.version += 1;
                                        return item;
                                    }};
    const std::optional<GalleryItem> stored = co_await gallery.dispatch(std::move(action));
    co_return stored;
}

QCoro::Task<std::optional<GalleryItem>> writeCrop(CropJob job) {
    // The worker gets its own copy of the job; the pixel array is implicitly shared, so its bytes
    // are not duplicated.
    std::function<QString()> encodeAndWrite = [job] {
        runStep(job.step, "encode");
        const std::optional<QByteArray> bytes =
            encodeCroppedImage(job.pixels, job.width, job.height, job.opaque, job.output.format);
        if (!bytes)
            throw AppError(QStringLiteral("The cropped image could not be encoded"));
        return writeBeside(job.sourcePath, *bytes, job.step);
    };
    const QString temporary = co_await runInBackground(std::move(encodeAndWrite));

    GalleryNotifier& gallery = *job.gallery;
    // The item may have been deleted while the worker ran. Checking before any rename leaves just
    // the temporary file to remove.
    if (!inGallery(gallery, job.itemId)) {
        deleteFileIfExistsNow(temporary);
        co_return std::nullopt;
    }

    if (!job.output.renamed) {
        QString kept;
        try {
            kept = keepOldBytes(job.sourcePath);
        } catch (...) {
            deleteFileIfExistsNow(temporary);
            throw;
        }
        try {
            replaceWith(temporary, job.sourcePath, job.step);
        } catch (...) {
            // The failed replace has already removed the temporary file, so the link is all that
            // is left.
            deleteFileIfExistsNow(kept);
            throw;
        }
        std::optional<GalleryItem> stored;
        try {
            runStep(job.step, "store");
            const std::optional<QString> sameName;
            stored = co_await bumpItemVersion(gallery, job.itemId, sameName);
        } catch (...) {
            // The item still has its old version, so the file must go back to the bytes that
            // belong to it.
            putBack(kept, job.sourcePath);
            throw;
        }
        deleteFileIfExistsNow(kept);
        // The item was deleted meanwhile: its file goes with it.
        if (!stored)
            deleteFileIfExistsNow(job.sourcePath);
        co_return stored;
    }

    const QFileInfo source(job.sourcePath);
    QString target;
    try {
        // Reserving in the source's folder keeps the coming rename within one directory.
        target = co_await reserveFreeFile(source.path(), QFileInfo(job.output.fileName).fileName());
    } catch (...) {
        deleteFileIfExistsNow(temporary);
        throw;
    }
    // The reserved empty file is replaced by the crop; on any failure it goes again.
    std::optional<GalleryItem> stored;
    try {
        replaceWith(temporary, target, job.step);
        runStep(job.step, "store");
        // Derived from the reserved path, not from the name asked for, as the two may differ when
        // that name is taken.
        const std::optional<QString> newName = relativeToDirectory(target, job.storageFolder);
        stored = co_await bumpItemVersion(gallery, job.itemId, newName);
    } catch (...) {
        // Holds either the empty reservation or the crop, depending on which step failed; the
        // source has not been touched.
        deleteFileIfExistsNow(target);
        throw;
    }
    if (!stored) {
        deleteFileIfExistsNow(target);
        co_return std::nullopt;
    }
    // Last, because until the store succeeds the item still names this file.
    deleteFileIfExistsNow(job.sourcePath);
    co_return stored;
}

} // namespace gp
