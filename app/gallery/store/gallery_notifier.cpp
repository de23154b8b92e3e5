#include "gallery/store/gallery_notifier.h"

#include "foundation/async.h"
#include "foundation/files/disk_thread.h"
#include "foundation/ids/uuid.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"
#include "gallery/store/capture_leftovers.h"
#include "gallery/store/gallery_files.h"
#include "gallery/store/gallery_paths.h"
#include "gallery/store/pending_deletes.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>

namespace gp {

GalleryNotifier::GalleryNotifier(GalleryPersistence& persistence, Clock clock)
    : m_persistence(persistence), m_clock(std::move(clock)) {
    setState(loadGalleryItems(m_persistence, &m_unreadable, &m_texts));
}

namespace {

// The imports' copies, one after another on a thread of their own (the notifier runs its
// actions one at a time anyway). It lives as long as the process and waits for a copy in flight
// when it goes.
DiskThread& importDisk() {
    static DiskThread disk;
    return disk;
}

} // namespace

// g++ 12 [awaited-temporaries]
QCoro::Task<> GalleryNotifier::dispatch(AddGalleryItemAction action) {
    std::function<QCoro::Task<>()> step = [this, item = std::move(action.item)] {
        return addItem(item);
    };
    co_await m_queue.run<void>(std::move(step));
}

QCoro::Task<> GalleryNotifier::dispatch(AddFilesToGalleryAction action) {
    std::function<QCoro::Task<>()> step = [this, action = std::move(action)] {
        return addFiles(action);
    };
    co_await m_queue.run<void>(std::move(step));
}

QCoro::Task<std::optional<GalleryItem>>
GalleryNotifier::dispatch(ReplaceGalleryItemAction action) {
    std::function<QCoro::Task<std::optional<GalleryItem>>()> step =
        [this, action = std::move(action)] { return replaceItem(action); };
    const std::optional<GalleryItem> stored =
        co_await m_queue.run<std::optional<GalleryItem>>(std::move(step));
    co_return stored;
}

QCoro::Task<> GalleryNotifier::dispatch(UpdateGalleryItemsAction action) {
    std::function<QCoro::Task<>()> step = [this, action = std::move(action)] {
        return updateItems(action);
    };
    co_await m_queue.run<void>(std::move(step));
}

QCoro::Task<> GalleryNotifier::dispatch(DeleteGalleryItemsAction action) {
    std::function<QCoro::Task<>()> step = [this, action = std::move(action)] {
        return deleteItems(action);
    };
    co_await m_queue.run<void>(std::move(step));
}

QCoro::Task<> GalleryNotifier::purgeOldTrash() {
    const DateTime cutoff = m_clock().toUtc().addSecs(-kTrashSeconds);
    DeleteGalleryItemsAction purge{[cutoff](const GalleryItem& item) {
        return item.whenDeleted && *item.whenDeleted < cutoff;
    }};
    co_await dispatch(std::move(purge));
}

QCoro::Task<> GalleryNotifier::saveAndPublish(QList<GalleryItem> items) {
    co_await saveGalleryItems(m_persistence, items, m_unreadable, &m_texts);
    setState(std::move(items));
}

QCoro::Task<> GalleryNotifier::addItem(GalleryItem item) {
    QList<GalleryItem> items = state();
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const GalleryItem& i) { return i.id == item.id; });
    if (found == items.end())
        items.prepend(std::move(item));
    else
        *found = std::move(item);
    co_await saveAndPublish(std::move(items));
}

QCoro::Task<std::optional<GalleryItem>>
GalleryNotifier::replaceItem(ReplaceGalleryItemAction action) {
    QList<GalleryItem> items = state();
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const GalleryItem& i) { return i.id == action.id; });
    if (found == items.end())
        co_return std::nullopt;
    *found = action.change(*found);
    const GalleryItem stored = *found;
    co_await saveAndPublish(std::move(items));
    co_return stored;
}

QCoro::Task<> GalleryNotifier::addFiles(AddFilesToGalleryAction action) {
    const DateTime now = m_clock();
    QList<GalleryItem> added;
    for (const auto& source : action.paths) {
        try {
            const QString target = co_await importTargetPath(action.destination, source, now);
            co_await moveOrCopyFile(source, target, action.move, importDisk());
            GalleryItem item;
            item.id = newRandomId();
            item.fileName = QFileInfo(target).fileName();
            item.timestamp = now.toUtc();
            added.push_back(std::move(item));
        } catch (const std::exception&) {
            // A file that cannot be named, copied or moved is left out; the others go on.
        }
    }
    if (added.isEmpty())
        co_return;
    co_await saveAndPublish(added + state());
}

QCoro::Task<> GalleryNotifier::updateItems(UpdateGalleryItemsAction action) {
    QList<GalleryItem> items = state();
    bool matched = false;
    for (auto& item : items) {
        if (action.predicate(item)) {
            item.whenDeleted = action.whenDeleted;
            matched = true;
        }
    }
    if (!matched)
        co_return;
    co_await saveAndPublish(std::move(items));
}

QCoro::Task<> GalleryNotifier::deleteItems(DeleteGalleryItemsAction action) {
    QList<GalleryItem> kept;
    QStringList files;
    bool matched = false;
    for (const auto& item : state()) {
        if (!action.predicate(item)) {
            kept.push_back(item);
            continue;
        }
        matched = true;
        // An item whose stored name would reach outside the folder loses its entry but
        // never makes us delete a file elsewhere.
        try {
            files.push_back(galleryItemPath(m_persistence.storageFolder(), item));
        } catch (const AppError&) {
        }
    }
    if (!matched)
        co_return;
    // Each file goes to its hidden name first and is removed after the list was written; a
    // kill in between is finished at the next start (see pending_deletes.h).
    QList<std::pair<QString, QString>> parked; // the file's own name, its hidden one
    for (auto& path : files) {
        const QString hidden = pendingDeletePath(path);
        if (std::rename(QFile::encodeName(path).constData(),
                        QFile::encodeName(hidden).constData()) == 0) {
            parked.push_back({path, hidden});
            path = hidden;
        }
    }
    std::exception_ptr failure;
    try {
        co_await saveGalleryItems(m_persistence, kept, m_unreadable, &m_texts);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The items stay, and so do their files under their own names.
        for (const auto& [original, hidden] : parked)
            std::rename(QFile::encodeName(hidden).constData(),
                        QFile::encodeName(original).constData());
        std::rethrow_exception(failure);
    }
    for (const auto& path : files)
        QFile::remove(path); // a file that is already gone or locked is no reason to stop
    setState(std::move(kept));
}

namespace {
class PreferencesGalleryPersistence final : public GalleryPersistence {
public:
    explicit PreferencesGalleryPersistence(PersistenceService& service) : m_service(service) {}
    QStringList getGalleryItemTexts() const override { return m_service.getGalleryItemTexts(); }
    QCoro::Task<> storeGalleryItemTexts(QStringList texts) override {
        co_await m_service.storeGalleryItemTexts(std::move(texts));
    }
    QString storageFolder() const override { return m_service.storageFolder(); }

private:
    PersistenceService& m_service;
};
} // namespace

namespace {

QCoro::Task<> adoptCaptures(std::shared_ptr<GalleryNotifier> gallery, QList<GalleryItem> items) {
    for (GalleryItem& item : items) {
        AddGalleryItemAction add{std::move(item)};
        co_await gallery->dispatch(std::move(add));
    }
}

// What a kill left in the storage folder is tidied when the gallery is first read, which comes
// at start, before the server or the user can begin a capture or a deletion: deletions cut off
// are finished, and empty captures go. Screenshots with content that no item names (a kill
// after a received file's rename and before the list's write leaves one) become items again when
// they are complete images; the others stay on the disk, since they may be the user's own. The
// list is decoded once, and the folder walked once for each step.
void tidyStorageFolder(const std::shared_ptr<GalleryNotifier>& gallery,
                       const QString& storageFolder) {
    const Logger& log = Logger::get(QStringLiteral("Gallery"));
    QStringList unlisted;
    try {
        const PendingDeletes pending = finishPendingDeletes(storageFolder, gallery->state());
        if (pending.removed > 0 || pending.restored > 0)
            log.info(QStringLiteral("Deletions cut off by an earlier run finished: %1 file(s) "
                                    "removed, %2 still listed put back")
                         .arg(pending.removed)
                         .arg(pending.restored));
        const CaptureLeftovers leftovers = removeCaptureLeftovers(storageFolder, gallery->state());
        log.fine(QStringLiteral("Empty captures of an earlier run removed: %1")
                     .arg(leftovers.removed));
        unlisted = leftovers.kept;
    } catch (const std::exception& e) {
        log.warning(QStringLiteral("Empty captures were not looked for"), errorText(e));
        return;
    }
    try {
        QList<GalleryItem> adopted = adoptableCaptures(storageFolder, unlisted);
        QStringList adoptedNames;
        for (const GalleryItem& item : adopted)
            adoptedNames << item.fileName;
        QStringList left = unlisted;
        for (const QString& name : adoptedNames)
            left.removeAll(name);
        if (!left.isEmpty())
            log.info(QStringLiteral("Screenshots in the storage folder that the gallery does not "
                                    "list and that are no complete images, kept: %1")
                         .arg(left.join(QStringLiteral(", "))));
        if (adopted.isEmpty())
            return;
        log.warning(QStringLiteral("Screenshots in the storage folder that the gallery did not "
                                   "list are added to it: %1")
                        .arg(adoptedNames.join(QStringLiteral(", "))));
        runDetached(adoptCaptures(gallery, std::move(adopted)),
                    QStringLiteral("Adding unlisted screenshots to the gallery failed"),
                    QStringLiteral("Gallery"));
    } catch (const std::exception& e) {
        log.warning(QStringLiteral("Unlisted screenshots were not looked for"), errorText(e));
    }
}

} // namespace

std::shared_ptr<GalleryNotifier> GalleryProvider::create(ProviderContainer& container) {
    GalleryPersistence& persistence = container.read<GalleryPersistenceProvider>();
    auto gallery = std::make_shared<GalleryNotifier>(persistence);
    tidyStorageFolder(gallery, persistence.storageFolder());
    return gallery;
}

std::shared_ptr<GalleryPersistence> GalleryPersistenceProvider::create(ProviderContainer& c) {
    return std::make_shared<PreferencesGalleryPersistence>(c.read<PersistenceProvider>());
}

} // namespace gp
