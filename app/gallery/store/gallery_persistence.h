#pragma once
// What the gallery needs of the preferences store: the "gallery_items" texts and the storage
// folder. The app's preferences service stands behind it; tests use a plain one.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace gp {

class GalleryPersistence {
public:
    virtual ~GalleryPersistence() = default;
    // One JSON text per item; empty when the key is absent.
    virtual QStringList getGalleryItemTexts() const = 0;
    // Replaces the whole list; fails when the store cannot be written.
    virtual QCoro::Task<> storeGalleryItemTexts(QStringList texts) = 0;
    virtual QString storageFolder() const = 0;
};

} // namespace gp
