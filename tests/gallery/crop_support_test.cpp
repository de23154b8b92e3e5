// The crop's pieces that need no screen: the in-memory BMP, the transparency test, the output
// format table, the encoder and the toolbar texts.

#include "foundation/app_error.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/i18n/text_modules.h"
#include "gallery/crop/bmp_file.h"
#include "gallery/crop/crop_localizations.h"
#include "gallery/crop/crop_output.h"
#include "gallery/crop/transparency.h"
#include "support/test_env.h"
#include "texts/translations.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

namespace {

qint32 int32At(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// Two pixels: red at alpha 128, green at alpha 0.
const QByteArray kTwoPixels("\xFF\x00\x00\x80\x00\xFF\x00\x00", 8);

// The CRC-32 that PNG uses, worked out bit by bit with the low bit first: it starts from all ones
// and is inverted at the end. Subtracting the low bit from zero gives a mask of all ones or all
// zeros, so the polynomial is applied only when the bit shifted out was 1.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise widen to
        // 0xFFFFFF89 and disturb the upper 24 bits.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The format is named because a buffer has no file name to derive it from. A failed save marks the
// test as failed but still returns whatever was written.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// A valid PNG of one pixel whose header then claims another size (with a correct checksum).
QByteArray pngClaiming(quint32 width, quint32 height) {
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    QByteArray png = encoded(pixel, "PNG");
    // A PNG starts with 8 signature bytes, the 4-byte chunk length and "IHDR" at 12, which puts
    // the width at 16 and the height at 20, both big-endian.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    // The checksum covers the chunk's type and its 13 data bytes, 17 bytes from offset 12, and is
    // stored right behind them at 29. It has to be computed after both sizes are patched, or a
    // reader would reject the header for its checksum rather than for its size.
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

QImage opaque(int width, int height, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(width, height, format);
    image.fill(QColor(30, 120, 200));
    return image;
}

// Only the alpha differs from the surroundings, so the pixel can be found by its alpha and not by
// its colour.
QImage withTransparentPixel(int width, int height, QPoint at) {
    QImage image = opaque(width, height);
    image.setPixelColor(at, QColor(30, 120, 200, 0));
    return image;
}

} // namespace

TEST(BmpFile, TwoPixelsMakeTheHeaderOfTheFormat) {
    const QByteArray bmp = buildBmpFile({kTwoPixels, 2, 1, false});
    // 14 bytes of file header, 108 of the version 4 info header and 2 pixels of 4 bytes make 130.
    // The test stops here on a mismatch, since the reads below do not check their bounds.
    ASSERT_EQ(bmp.size(), 130);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    // Little-endian 32-bit fields by offset. The pixels begin at 14 + 108 = 122, the height of -1
    // means rows run from top to bottom, and compression 3 means the channel masks at 54 to 66
    // apply: red is the lowest byte and alpha the highest, which is RGBA order in memory.
    const struct {
        int offset;
        qint32 value;
    } fields[] = {{2, 130},         {6, 0},
                  {10, 122},        {14, 108},
                  {18, 2},          {22, -1},
                  {30, 3},          {34, 8},
                  {38, 0},          {46, 0},
                  {54, 0x000000FF}, {58, 0x0000FF00},
                  {62, 0x00FF0000}, {66, qint32(0xFF000000u)},
                  {70, 0}};
    for (const auto& f : fields)
        EXPECT_EQ(int32At(bmp, f.offset), f.value) << "offset " << f.offset;
    // Planes and bits per pixel are 16-bit neighbours; a 32-bit read at 26 would merge them.
    EXPECT_EQ(qFromLittleEndian<quint16>(bmp.constData() + 26), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(bmp.constData() + 28), 32);
    EXPECT_EQ(bmp.mid(74, 48), QByteArray(48, '\0'));
    EXPECT_EQ(bmp.mid(122), kTwoPixels);
}

TEST(BmpFile, ForcedOpacityChangesOnlyTheAlphaBytes) {
    const QByteArray plain = buildBmpFile({kTwoPixels, 2, 1, false});
    const QByteArray forced = buildBmpFile({kTwoPixels, 2, 1, true});
    ASSERT_EQ(forced.size(), plain.size());
    for (int i = 0; i < plain.size(); ++i) {
        // The alpha bytes of the two pixels: 122 + 3 and 122 + 7.
        if (i == 125 || i == 129)
            EXPECT_EQ(quint8(forced[i]), 255) << i;
        else
            EXPECT_EQ(forced[i], plain[i]) << i;
    }
}

TEST(BmpFile, TheToolkitsReaderKeepsEveryPixelAndItsAlpha) {
    // Every alpha level and colour channel a little apart, over three rows of five.
    QByteArray pixels;
    // The factors keep every channel within a byte up to i = 14, where the pixel is 238, 73, 98,
    // 252. Since the channels differ, a swapped pair shows up.
    for (int i = 0; i < 15; ++i)
        pixels.append(char(i * 17))
            .append(char(255 - i * 13))
            .append(char(i * 7))
            .append(char(i * 18));
    QByteArray bmp = buildBmpFile({pixels, 5, 3, false});
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_TRUE(image.hasAlphaChannel());
    for (int i = 0; i < 15; ++i) {
        // Pixel 7 is column 2 of row 1, so a picture read upside down or with a wrong row length
        // fails here.
        const QRgb p = image.pixel(i % 5, i / 5);
        EXPECT_EQ(qRed(p), i * 17) << i;
        EXPECT_EQ(qGreen(p), 255 - i * 13) << i;
        EXPECT_EQ(qBlue(p), i * 7) << i;
        EXPECT_EQ(qAlpha(p), i * 18) << i;
    }
}

struct TransparencyRow {
    const char* name;
    // A function rather than the bytes, so the picture is made while its test runs and not when
    // the table is registered.
    std::function<QByteArray()> file;
    bool transparent;
};

class Transparency : public ::testing::TestWithParam<TransparencyRow> {};

TEST_P(Transparency, SamplesTheGrid) {
    QTemporaryDir dir;
    // The name has no extension, so it gives no hint of the format.
    const QString path = dir.filePath(QStringLiteral("image"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().file());
    // Closing flushes the buffered bytes; the function opens the path by itself and could
    // otherwise find a short file.
    file.close();
    EXPECT_EQ(hasTransparentPixels(path), GetParam().transparent);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Transparency,
    ::testing::Values(
        // A clear pixel that no format with alpha would hide: RGB has no channel for it.
        TransparencyRow{"rgbPng",
                        [] {
                            QImage image = withTransparentPixel(100, 100, {0, 0});
                            return encoded(image.convertToFormat(QImage::Format_RGB888), "PNG");
                        },
                        false},
        TransparencyRow{"betweenTheSampledRows",
                        [] {
                            // The clear pixel is really there, yet false is expected: the test
                            // looks at a grid, not at every pixel. The next row differs only in
                            // the position.
                            return encoded(withTransparentPixel(100, 100, {5, 5}), "PNG");
                        },
                        false},
        TransparencyRow{"onASampledPixel",
                        [] {
                            return encoded(withTransparentPixel(100, 100, {12, 24}), "PNG");
                        },
                        true},
        TransparencyRow{"fivePixelsWideSamplesEveryColumn",
                        [] {
                            return encoded(withTransparentPixel(5, 80, {3, 20}), "PNG");
                        },
                        true},
        TransparencyRow{"opaqueRgba", [] { return encoded(opaque(100, 100), "PNG"); }, false},
        TransparencyRow{"greyWithAlpha",
                        [] {
                            // Qt writes a grey picture with alpha as a two-channel PNG.
                            QImage image(16, 16, QImage::Format_ARGB32);
                            image.fill(QColor(128, 128, 128, 255));
                            // Alpha 40 of 255: a partly transparent pixel counts too.
                            image.setPixelColor(2, 2, QColor(128, 128, 128, 40));
                            return encoded(image, "PNG");
                        },
                        true},
        TransparencyRow{"paletteWithATransparentEntry",
                        [] {
                            QImage image(16, 16, QImage::Format_Indexed8);
                            image.setColorTable({qRgba(10, 20, 30, 255), qRgba(0, 0, 0, 0)});
                            image.fill(0);
                            // For an indexed image the last argument is an index into the colour
                            // table, here the clear entry, so the table must be set first.
                            image.setPixel(4, 6, 1);
                            return encoded(image, "PNG");
                        },
                        true},
        TransparencyRow{"jpeg", [] { return encoded(opaque(40, 40), "JPEG"); }, false},
        TransparencyRow{"notAnImage", [] { return QByteArray("no pixels here"); }, false},
        TransparencyRow{"headerClaimingAHugeSize", [] { return pngClaiming(30000, 30000); },
                        false}),
    [](const auto& test) { return std::string(test.param.name); });

// A missing file throws, whereas one that exists but holds no picture gives false, as in the
// table's "notAnImage" row.
TEST(Transparency, AMissingFileIsAFailureOfTheTest) {
    EXPECT_THROW(hasTransparentPixels(QStringLiteral("/nonexistent/image.png")), AppError);
}

TEST(Transparency, RunsOnAWorkerAndIsAwaited) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.png"));
    ASSERT_TRUE(withTransparentPixel(8, 8, {0, 0}).save(path));
    EXPECT_TRUE(runTask(startTransparencyTest(path).result()));
    // Starting must not throw, as this line is outside the expectation; the error reaches the
    // caller when the result is awaited.
    auto missing = startTransparencyTest(QStringLiteral("/nonexistent/image.png"));
    EXPECT_THROW(runTask(missing.result()), AppError);
}

// Only the last extension is replaced, so "a.tar.gif" gives "a.tar.jpg", and a dot in a folder's
// name is not taken for one. A name that already fits keeps its case.
TEST(CropOutput, PngAndJpegKeepTheirNameOthersBecomeJpg) {
    const struct {
        const char* name;
        CropFormat format;
        const char* output;
        bool renamed;
    } rows[] = {
        {"b.png", CropFormat::png, "b.png", false},
        {"B.PNG", CropFormat::png, "B.PNG", false},
        {"c.jpg", CropFormat::jpeg, "c.jpg", false},
        {"c.JPEG", CropFormat::jpeg, "c.JPEG", false},
        {"a.webp", CropFormat::jpeg, "a.jpg", true},
        {"a.heic", CropFormat::jpeg, "a.jpg", true},
        {"sub/a.tar.gif", CropFormat::jpeg, "sub/a.tar.jpg", true},
        {"dir.x/noextension", CropFormat::jpeg, "dir.x/noextension.jpg", true},
    };
    for (const auto& row : rows) {
        const CropOutput out = cropOutputFor(QString::fromLatin1(row.name));
        EXPECT_EQ(out.format, row.format) << row.name;
        EXPECT_EQ(out.fileName, QString::fromLatin1(row.output)) << row.name;
        EXPECT_EQ(out.renamed, row.renamed) << row.name;
    }
}

TEST(CropOutput, EncodesAtItsOwnSizeAndKeepsAlphaOnlyWhenAsked) {
    // RGBA8888 fixes the byte order on any platform, and 300 * 4 bytes per row need no padding, so
    // the bytes can be passed on as one tight block.
    const QImage source =
        withTransparentPixel(300, 200, {7, 9}).convertToFormat(QImage::Format_RGBA8888);
    const QByteArray pixels(reinterpret_cast<const char*>(source.constBits()),
                            source.sizeInBytes());
    for (const bool forceOpaque : {false, true}) {
        const auto png = encodeCroppedImage(pixels, 300, 200, forceOpaque, CropFormat::png);
        ASSERT_TRUE(png);
        const QImage back = QImage::fromData(*png, "PNG");
        ASSERT_EQ(back.size(), QSize(300, 200));
        EXPECT_EQ(back.pixelColor(7, 9).alpha(), forceOpaque ? 255 : 0);
        EXPECT_EQ(back.pixelColor(8, 9), QColor(30, 120, 200));
    }
    const auto jpeg = encodeCroppedImage(pixels, 300, 200, true, CropFormat::jpeg);
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8\xFF"));
    // No EXIF segment (APP1) is written.
    EXPECT_FALSE(jpeg->contains("Exif"));
    EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").size(), QSize(300, 200));
}

namespace {
// Overrides a single text; the others stay English, which is why "Done" is still expected under
// German below.
class GermanCropTexts : public TranslationsSection07 {
public:
    QString cropReset() const override { return QStringLiteral("ZURÜCKSETZEN"); }
};
class GermanTexts : public Translations {
public:
    GermanTexts() : Translations(AppLocale::de, {}, {}) {}
    std::unique_ptr<TranslationsSection07> createSection07() const override {
        return std::make_unique<GermanCropTexts>();
    }
};
// English, and a German whose toolbar text differs, without loading a module.
class TwoLocales : public TextModules {
public:
    QCoro::Task<> load(AppLocale) override { co_return; }
    bool isLoaded(AppLocale) const override { return true; }
    std::unique_ptr<Translations> construct(AppLocale locale, PluralRule,
                                            TextOverrides) const override {
        if (locale == AppLocale::de)
            return std::make_unique<GermanTexts>();
        return std::make_unique<Translations>();
    }
};
} // namespace

TEST(CropTexts, AreReadAtEachRequest) {
    LocaleSettings settings(std::make_shared<TwoLocales>(), [] { return QStringList(); });
    runTask(settings.setAppLocale(AppLocale::en));
    // The texts hold a callback and not a translation, so the one object follows later changes of
    // locale. The callback refers to the settings, which must outlive it.
    const AppCropLocalizations texts([&] { return settings.currentTranslations(); });
    EXPECT_EQ(texts.reset(), "RESET");
    EXPECT_EQ(texts.done(), "Done");
    EXPECT_EQ(texts.freeform(), "FREEFORM");
    EXPECT_EQ(texts.square(), "SQUARE");
    EXPECT_EQ(texts.original(), "ORIGINAL");
    EXPECT_EQ(texts.cancel(), "Cancel");
    runTask(settings.setAppLocale(AppLocale::de));
    EXPECT_EQ(texts.reset(), QStringLiteral("ZURÜCKSETZEN"));
    EXPECT_EQ(texts.done(), "Done");
    // Switching back shows that the German text was not kept either.
    runTask(settings.setAppLocale(AppLocale::en));
    EXPECT_EQ(texts.reset(), "RESET");
}
