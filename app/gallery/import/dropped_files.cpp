/*
 * Lists the image files of a drop in two layers: a blocking pass over the URIs, and a coroutine
 * that runs this pass on the global thread pool, awaits its result and logs what was refused or
 * cut short. The loop over the URIs and the recursive walk append to the same result, so the file
 * cap counts paths across the whole drop and not for each folder. Whether a file is an image is
 * decided from its name.
 */
#include "gallery/import/dropped_files.h"

#include "foundation/logging/logger.h"
#include "foundation/models/enums.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QUrl>

#include <QCoro/QCoroFuture>

#include <memory>

namespace gp {

namespace {

// The text after the last "/", each backslash read as "/".
QString baseNameOf(const QString& path) {
    QString normalized = path;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a slash lastIndexOf gives -1, so the whole text is returned.
    return normalized.mid(normalized.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isImageName(const QString& name) {
    return fileTypeFromName(name) == FileType::image;
}

class FolderLister {
public:
    // Keeps references, so both the limits and the result must outlive the lister.
    FolderLister(const DropListingLimits& limits, DroppedImages& out)
        : m_limits(limits), m_out(out) {}

    bool full() const { return m_out.paths.size() >= m_limits.maxFiles; }

    // Notes the cap that stopped the listing of `root`, if one did.
    void list(const QString& root) {
        // Cleared for each root, so a cap met in one dropped folder is not charged to the next.
        m_capNote.clear();
        walk(root, 0);
        if (!m_capNote.isEmpty())
            m_out.capped.push_back({root, m_capNote});
    }

private:
    void walk(const QString& folder, int depth) {
        // Links are never entered nor collected: a link to a parent would list forever, one to a
        // folder elsewhere would import files the user never dropped.
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo& entry : entries) {
            // Checked before each entry, whatever its kind: with a cap of 2, a.png and b.png alone
            // pass without a note, but a following c.txt sets it. Returning leaves one level; the
            // callers stop at their own next entry.
            if (full()) {
                m_capNote = QStringLiteral("%1 files").arg(m_limits.maxFiles);
                return;
            }
            // Must come before isDir and isFile, which answer for a link's target.
            if (entry.isSymLink())
                continue;
            if (entry.isDir()) {
                // The root is depth 0, so with maxDepth 1 root/a is entered and root/a/b is
                // skipped; its siblings are still listed.
                if (depth + 1 > m_limits.maxDepth) {
                    m_capNote = QStringLiteral("depth %1").arg(m_limits.maxDepth);
                    continue;
                }
                walk(entry.filePath(), depth + 1);
                continue;
            }
            if (!entry.isFile())
                continue;
            const QString name = baseNameOf(entry.filePath());
            if (!name.startsWith(QLatin1Char('.')) && isImageName(name))
                m_out.paths.push_back(entry.filePath());
        }
    }

    const DropListingLimits& m_limits;
    DroppedImages& m_out;
    QString m_capNote;
};

} // namespace

DroppedImages listDroppedImages(const QStringList& uris, const DropListingLimits& limits) {
    DroppedImages out;
    FolderLister lister(limits, out);
    for (const QString& uri : uris) {
        // Only the first URI past the cap is noted, be it a file or a folder.
        if (lister.full()) {
            out.capped.push_back({uri, QStringLiteral("%1 files").arg(limits.maxFiles)});
            break;
        }
        const QUrl url(uri);
        if (!url.isValid() || !url.isLocalFile()) {
            out.failures.push_back({uri, QStringLiteral("Not a local file")});
            continue;
        }
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        // The dropped path itself is what the user chose: a link given there is followed.
        const QFileInfo info(path);
        if (info.isDir()) {
            if (!info.isReadable() || !info.isExecutable()) {
                out.failures.push_back({uri, QStringLiteral("The folder cannot be read")});
                continue;
            }
            lister.list(path);
        } else if (isImageName(baseNameOf(path))) {
            out.paths.push_back(path);
        }
    }
    return out;
}

QCoro::Task<QStringList> collectDroppedImages(QStringList uris, DropListingLimits limits) {
    // Shared because a QPromise cannot be copied, while a job held in a std::function has to be
    // copyable.
    auto promise = std::make_shared<QPromise<DroppedImages>>();
    QFuture<DroppedImages> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, uris = std::move(uris), limits] {
        promise->addResult(listDroppedImages(uris, limits));
        promise->finish();
    });
    const DroppedImages found = co_await done;
    const Logger& log = Logger::get(QStringLiteral("HomePage"));
    for (const auto& [uri, reason] : found.failures)
        log.warning(QStringLiteral("Could not process dropped URI ") + uri, reason);
    for (const auto& [folder, cap] : found.capped)
        log.warning(QStringLiteral("Stopped listing the dropped folder %1 at %2; importing the "
                                   "files found so far")
                        .arg(folder, cap));
    co_return found.paths;
}

} // namespace gp
