#pragma once
// The texts the viewer and its information sheet show about one image.

#include "gallery/store/gallery_item.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace gp {

// "512 B", "2 KB", "1.5 MB", "1.0 GB": binary units, KB without decimals, MB and GB with one.
QString formatFileSize(qint64 bytes);

// The whole days an item has left in the trash before the purge takes it: 30 less the whole
// days since it was trashed, kept between 0 and 30 (a clock set back, or an item the purge has
// not reached yet, would give 31 or less than 0); 30 for an item not in the trash.
int daysLeftInTrash(const GalleryItem& item, DateTime now = DateTime::now());

// "<width>x<height> (<size>)" of the item's file, for example "1920x1080 (2.4 MB)"; empty when
// the file or its dimensions cannot be read.
QCoro::Task<QString> imageSizeText(QString storageFolder, GalleryItem item);

// The item's time in local time as the locale writes a numeric date and a time with seconds
// (its own 12- or 24-hour style), joined by a space. `languageTag` is the app locale's tag
// ("en", "zh-Hant"); `timeZoneId` an IANA zone, the system's when empty.
QString formatItemDateTime(const DateTime& timestamp, const QString& languageTag,
                           const QString& timeZoneId = {});

} // namespace gp
