#pragma once
// The gallery's and the paired devices' stores in memory, in place of the preferences file. The
// gallery's write can be held at a gate (so overlapping actions really overlap) and made to
// fail.

#include "foundation/app_error.h"
#include "foundation/devices/favorites_store.h"
#include "gallery/store/gallery_persistence.h"
#include "support/gate.h"

#include <QStringList>

#include <utility>

namespace gp::test {

class MemoryGalleryPersistence : public GalleryPersistence {
public:
    explicit MemoryGalleryPersistence(QString folder) : m_folder(std::move(folder)) {}
    QStringList getGalleryItemTexts() const override { return texts; }
    QCoro::Task<> storeGalleryItemTexts(QStringList next) override {
        if (writeGate)
            co_await *writeGate;
        if (failWrites)
            throw AppError(failure);
        texts = std::move(next);
        ++writes;
    }
    QString storageFolder() const override { return m_folder; }

    QStringList texts;
    int writes = 0;
    bool failWrites = false;
    QString failure = QStringLiteral("Could not write the preferences file");
    Gate* writeGate = nullptr;

private:
    QString m_folder;
};

class MemoryFavoritesStore : public FavoritesStore {
public:
    QStringList texts;
    QStringList readDeviceTexts() const override { return texts; }
    QCoro::Task<> writeDeviceTexts(QStringList next) override {
        texts = std::move(next);
        co_return;
    }
};

} // namespace gp::test
