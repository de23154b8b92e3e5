/*
 * Tests texts about gallery items: file sizes, days left in the trash, an image's dimensions with
 * its file size, and an item's date and time. Most are checked with tables of named rows, each run
 * as its own test case, and times are measured from fixed moments so that the results do not
 * depend on the day of the run. The image size text needs real files, so its test writes a valid
 * PNG and a broken one to a temporary folder.
 */
#include "gallery/viewer/viewer_texts.h"
#include "support/test_env.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

namespace {

struct SizeRow {
    const char* name;
    qint64 bytes;
    const char* text;
};

class FileSize : public ::testing::TestWithParam<SizeRow> {};

TEST_P(FileSize, WritesBinaryUnits) {
    EXPECT_EQ(formatFileSize(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

// The unit is chosen before rounding: 1048575 bytes is still below a megabyte, so it becomes
// 1023.999 KB and is written as 1024 KB. Kilobytes are rounded to whole numbers (1536 / 1024 =
// 1.5, written as 2), while megabytes and gigabytes keep one decimal. The row names become part of
// the test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, FileSize,
    ::testing::Values(SizeRow{"zero", 0, "0 B"}, SizeRow{"halfKilo", 512, "512 B"},
                      SizeRow{"belowKilo", 1023, "1023 B"}, SizeRow{"kilo", 1024, "1 KB"},
                      SizeRow{"kiloAndHalfRoundsUp", 1536, "2 KB"},
                      SizeRow{"belowMega", 1048575, "1024 KB"}, SizeRow{"mega", 1048576, "1.0 MB"},
                      SizeRow{"megaAndHalf", 1572864, "1.5 MB"},
                      SizeRow{"belowGiga", 1073741823, "1024.0 MB"},
                      SizeRow{"giga", 1073741824, "1.0 GB"},
                      SizeRow{"manyGiga", 5LL * 1073741824 + 536870912, "5.5 GB"}),
    [](const auto& test) { return std::string(test.param.name); });

const DateTime kNow = *DateTime::parseIso("2024-06-30T12:00:00.000Z");

GalleryItem trashedHoursAgo(double hours) {
    GalleryItem item;
    item.id = QStringLiteral("a");
    item.fileName = QStringLiteral("a.png");
    // An hour has 3600e6 microseconds, so 12 hours puts the deletion 43,200,000,000 microseconds
    // before kNow. Negative hours put it after kNow.
    item.whenDeleted = DateTime{kNow.usecsSinceEpoch - qint64(hours * 3600e6), true};
    return item;
}

struct DaysRow {
    const char* name;
    double hoursAgo;
    int days;
};

class DaysLeft : public ::testing::TestWithParam<DaysRow> {};

TEST_P(DaysLeft, CountsWholeDaysWithinTheTrashTime) {
    EXPECT_EQ(daysLeftInTrash(trashedHoursAgo(GetParam().hoursAgo), kNow), GetParam().days);
}

// A day that has begun still counts in full: after 12 hours 29.5 days remain, given as 30, and
// after 29.5 days half a day remains, given as 1.
INSTANTIATE_TEST_SUITE_P(Table, DaysLeft,
                         ::testing::Values(DaysRow{"justNow", 0, 30}, DaysRow{"halfADay", 12, 30},
                                           DaysRow{"oneDay", 24, 29},
                                           DaysRow{"twentyNineAndHalf", 29.5 * 24, 1},
                                           DaysRow{"thirty", 30 * 24, 0},
                                           // Not purged yet: never below zero.
                                           DaysRow{"fortyDays", 40 * 24, 0},
                                           // A clock set back: never above thirty.
                                           DaysRow{"inTheFuture", -36, 30}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(DaysLeftOutOfTrash, IsTheWholeTime) {
    GalleryItem live;
    live.id = QStringLiteral("b");
    EXPECT_EQ(daysLeftInTrash(live, kNow), 30);
}

TEST(ImageSize, DimensionsAndFileSizeOrNothing) {
    QTemporaryDir dir;
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(dir.filePath("shot.png")));
    QFile junk(dir.filePath("broken.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    // Closing writes the buffered bytes to disk, so that the reader finds the junk and not an
    // empty file.
    junk.close();

    GalleryItem item;
    item.id = QStringLiteral("i");
    item.fileName = QStringLiteral("shot.png");
    const QString text = runTask(imageSizeText(dir.path(), item));
    // The size of the encoded PNG is not known beforehand, so the expected text takes it from the
    // file.
    const qint64 bytes = QFileInfo(dir.filePath("shot.png")).size();
    EXPECT_EQ(text, QStringLiteral("1920x1080 (%1)").arg(formatFileSize(bytes)));

    item.fileName = QStringLiteral("broken.png");
    EXPECT_EQ(runTask(imageSizeText(dir.path(), item)), QString());
    item.fileName = QStringLiteral("missing.png");
    EXPECT_EQ(runTask(imageSizeText(dir.path(), item)), QString());
    item.fileName = QStringLiteral("../outside.png");
    EXPECT_EQ(runTask(imageSizeText(dir.path(), item)), QString());
}

struct DateRow {
    const char* name;
    const char* tag;
    const char* zone;
    const char* text;
};

class ItemDateTime : public ::testing::TestWithParam<DateRow> {};

// 1 May 2024, 13:05:09 UTC.
TEST_P(ItemDateTime, NumericDateAndLocaleTime) {
    const DateTime when = *DateTime::parseIso("2024-05-01T13:05:09.000Z");
    EXPECT_EQ(formatItemDateTime(when, QString::fromLatin1(GetParam().tag),
                                 QString::fromLatin1(GetParam().zone)),
              QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ItemDateTime,
    ::testing::Values(
        DateRow{"english", "en", "UTC", "5/1/2024 1:05:09\u202FPM"},
        DateRow{"englishLocalTime", "en", "Europe/Berlin", "5/1/2024 3:05:09\u202FPM"},
        DateRow{"german", "de", "Europe/Berlin", "1.5.2024 15:05:09"},
        DateRow{"japanese", "ja", "Asia/Tokyo", "2024/5/1 22:05:09"},
        DateRow{"traditionalChinese", "zh-Hant", "Asia/Taipei", "2024/5/1 下午9:05:09"},
        DateRow{"arabic", "ar", "UTC", "١‏/٥‏/٢٠٢٤ ١:٠٥:٠٩ م"}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
