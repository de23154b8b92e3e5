/*
 * Turns an item's file size, remaining trash time and timestamp into what the viewer shows. The
 * size text waits for the image's dimensions and joins them with the formatted byte count, while
 * dates and times pass through ICU, with strings converted on the way in and out. An unusable file
 * or language tag leads to an empty or fallback text instead of an exception.
 */
#include "gallery/viewer/viewer_texts.h"

#include "foundation/logging/logger.h"
#include "foundation/utils/image_dimensions.h"
#include "gallery/store/gallery_notifier.h"
#include "gallery/store/gallery_paths.h"

#include <QFileInfo>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace gp {

QString formatFileSize(qint64 bytes) {
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    constexpr qint64 gib = mib * 1024;
    if (bytes < kib)
        return QString::number(bytes) + QStringLiteral(" B");
    // Kilobytes are rounded to whole numbers, larger units keep one decimal: 1536 bytes give "2
    // KB", 1572864 give "1.5 MB".
    if (bytes < mib)
        return QString::number(qint64(std::round(double(bytes) / kib))) + QStringLiteral(" KB");
    if (bytes >= gib)
        return QString::number(double(bytes) / gib, 'f', 1) + QStringLiteral(" GB");
    return QString::number(double(bytes) / mib, 'f', 1) + QStringLiteral(" MB");
}

int daysLeftInTrash(const GalleryItem& item, DateTime now) {
    constexpr int kDays = int(GalleryNotifier::kTrashSeconds / (24 * 60 * 60));
    if (!item.whenDeleted)
        return kDays;
    constexpr qint64 usecsPerDay = 24LL * 60 * 60 * 1000 * 1000;
    const qint64 elapsed = now.usecsSinceEpoch - item.whenDeleted->usecsSinceEpoch;
    // Whole days, rounded down (also before the trashing, when the clock was set back).
    qint64 days = elapsed / usecsPerDay;
    // Division truncates toward zero, so an elapsed time of minus one hour gives 0 and is lowered
    // to -1 here.
    if (elapsed < 0 && elapsed % usecsPerDay != 0)
        --days;
    // Two and a half days in the trash count as 2, which leaves 28. The clamp keeps an overdue
    // item at 0 and a trashing time in the future at 30.
    return int(std::clamp<qint64>(kDays - days, 0, kDays));
}

// Both arguments are copies held by the coroutine, so they stay valid across the await whatever
// the caller does with its own.
QCoro::Task<QString> imageSizeText(QString storageFolder, GalleryItem item) {
    try {
        const QString path = galleryItemPath(storageFolder, item);
        const QFileInfo info(path);
        if (!info.isFile())
            co_return QString();
        const qint64 length = info.size();
        const QString dimensions = co_await imageDimensionsText(path);
        co_return dimensions + QStringLiteral(" (") + formatFileSize(length) + QStringLiteral(")");
    } catch (const std::exception& e) {
        // The information sheet then shows no size line.
        Logger::get(QStringLiteral("ImageViewer"))
            .warning(QStringLiteral("Reading the size of %1 failed").arg(item.fileName),
                     errorText(e));
        co_return QString();
    }
}

namespace {
icu::UnicodeString toUnicode(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                              int32_t(text.size()));
}

QString fromUnicode(const icu::UnicodeString& text) {
    // ICU's buffer need not end in a null character, so the length is passed along; the QString
    // copies the characters and can outlive `text`.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The locale's pattern for a skeleton, formatted in `zone`; empty on any failure.
QString formatSkeleton(const icu::Locale& locale, const char* skeleton, const icu::TimeZone& zone,
                       UDate when) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return QString();
    // A skeleton only names the wanted fields; the generator picks their order and separators for
    // the locale. The "j" in "jms" stands for the locale's own 12 or 24 hour clock and is
    // understood here, not by SimpleDateFormat.
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    if (U_FAILURE(status))
        return QString();
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return QString();
    // The format clones the zone, which stays the caller's and serves both the date and the time.
    format.setTimeZone(zone);
    icu::UnicodeString out;
    format.format(when, out);
    return fromUnicode(out);
}
} // namespace

QString formatItemDateTime(const DateTime& timestamp, const QString& languageTag,
                           const QString& timeZoneId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(languageTag.toStdString(), status);
    if (U_FAILURE(status))
        locale = icu::Locale::getEnglish();
    // ICU answers an unknown id with a zone that behaves like GMT, not with null.
    std::unique_ptr<icu::TimeZone> zone(timeZoneId.isEmpty()
                                            ? icu::TimeZone::createDefault()
                                            : icu::TimeZone::createTimeZone(toUnicode(timeZoneId)));
    const UDate when = UDate(timestamp.msecsSinceEpoch());
    return formatSkeleton(locale, "yMd", *zone, when) + QLatin1Char(' ') +
           formatSkeleton(locale, "jms", *zone, when);
}

} // namespace gp
