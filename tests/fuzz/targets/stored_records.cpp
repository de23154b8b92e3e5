// What the app reads back at start, from a file another program (or a crash) may have left in
// any state: the preferences file, the gallery's list, the paired devices and the window's
// place. Nothing crashes, and what reads writes back to the same.

#include "foundation/devices/stored_favorites.h"
#include "foundation/preferences/preferences_store.h"
#include "foundation/window/window_bounds.h"
#include "fuzz/fuzz_target.h"
#include "gallery/store/gallery_notifier.h"
#include "gallery/store/gallery_persistence.h"

#include <QCoro/QCoroTask>
#include <QFile>

#include <cmath>

namespace {

class TextsPersistence : public gp::GalleryPersistence {
public:
    explicit TextsPersistence(QStringList texts) : m_texts(std::move(texts)) {}
    QStringList getGalleryItemTexts() const override { return m_texts; }
    QCoro::Task<> storeGalleryItemTexts(QStringList texts) override {
        m_texts = std::move(texts);
        co_return;
    }
    QString storageFolder() const override { return gp::fuzz::scratchFolder(); }

private:
    QStringList m_texts;
};

void preferencesFile(const QByteArray& content) {
    gp::fuzz::resetScratch();
    const QString path = gp::fuzz::scratchFolder() + QStringLiteral("/preferences.json");
    {
        QFile file(path);
        GP_FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    std::shared_ptr<gp::PreferencesStore> store;
    try {
        store = gp::PreferencesStore::open(path);
    } catch (const std::exception&) {
        return;
    }
    // Every typed read of every key a file can hold; a written key leaves the others readable.
    const QStringList keys = {QStringLiteral("a"), QStringLiteral("gallery_items"),
                              QStringLiteral("favorites"), QStringLiteral("window_dimensions")};
    for (const QString& key : keys) {
        (void)store->getString(key);
        (void)store->getInt(key);
        (void)store->getBool(key);
        (void)store->getDouble(key);
        (void)store->getStringList(key);
        (void)store->getStringListElements(key);
    }
    gp::fuzz::finish(store->setString(QStringLiteral("fuzz_written"), QStringLiteral("x")));
    const auto reopened = gp::PreferencesStore::open(path);
    GP_FUZZ_CHECK(reopened->getString(QStringLiteral("fuzz_written")) == QStringLiteral("x"));
    for (const QString& key : keys)
        GP_FUZZ_CHECK(reopened->containsKey(key) == store->containsKey(key));
}

void galleryList(const QStringList& texts) {
    TextsPersistence persistence(texts);
    QStringList unreadable;
    const QList<gp::GalleryItem> items = gp::loadGalleryItems(persistence, &unreadable);
    GP_FUZZ_CHECK(items.size() + unreadable.size() == texts.size());
    // A save keeps the unreadable entries, and the readable ones read back the same. Times are
    // written in UTC, so a time stored without a zone reads back as the same instant in UTC.
    gp::fuzz::finish(gp::saveGalleryItems(persistence, items, unreadable));
    const auto inUtc = [](gp::GalleryItem item) {
        item.timestamp = item.timestamp.toUtc();
        if (item.whenDeleted)
            item.whenDeleted = item.whenDeleted->toUtc();
        return item;
    };
    QStringList again;
    const QList<gp::GalleryItem> reread = gp::loadGalleryItems(persistence, &again);
    GP_FUZZ_CHECK(reread.size() == items.size());
    GP_FUZZ_CHECK(again == unreadable);
    for (qsizetype i = 0; i < items.size(); ++i)
        GP_FUZZ_CHECK(reread[i] == inUtc(items[i]));
}

void favorites(const QStringList& texts) {
    const gp::StoredFavorites stored = gp::decodeFavorites(texts);
    GP_FUZZ_CHECK(stored.devices.size() + stored.unreadable.size() == texts.size());
    const QStringList encoded = gp::encodeFavorites(stored.devices, stored.unreadable);
    GP_FUZZ_CHECK(encoded.size() == texts.size());
    GP_FUZZ_CHECK(gp::decodeFavorites(encoded).devices == stored.devices);
}

void windowDimensions(const QString& text) {
    const auto dimensions = gp::parseWindowDimensions(text);
    if (!dimensions || !dimensions->size || !dimensions->position)
        return;
    for (const double v : {dimensions->position->x(), dimensions->position->y(),
                           dimensions->size->width(), dimensions->size->height()})
        GP_FUZZ_CHECK(std::isfinite(v) && std::abs(v) <= gp::kMaxWindowCoordinate);
    const auto again = gp::parseWindowDimensions(
        gp::windowDimensionsText(*dimensions->position, *dimensions->size));
    GP_FUZZ_CHECK(again == dimensions);
}

} // namespace

GP_FUZZ_TARGET(stored_records) {
    if (size == 0)
        return 0;
    const QByteArray content = gp::fuzz::bytes(data + 1, size - 1);
    // Lists are stored one JSON text per element; a line of the input is one element.
    const QStringList texts = QString::fromUtf8(content).split(QLatin1Char('\n'));
    switch (data[0] % 4) {
    case 0:
        preferencesFile(content);
        break;
    case 1:
        galleryList(texts);
        break;
    case 2:
        favorites(texts);
        break;
    default:
        windowDimensions(QString::fromUtf8(content));
        break;
    }
    return 0;
}
