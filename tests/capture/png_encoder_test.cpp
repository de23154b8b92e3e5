// The screenshot tool's PNG encoder: strips deflated apart and joined into one zlib stream decode
// to the same pixels as one strip, with valid chunk checksums and stream checksum, whatever the
// padding byte of the pixels holds; strips that wait for rows still arriving make the same file.

#include "png_encoder.h"

#include <QImage>
#include <QRandomGenerator>

#include <thread>

#include <zlib.h>

#include <gtest/gtest.h>

namespace {

// Noise, a gradient and flat colour: rows that deflate in every way.
QImage pattern(int width, int height, quint32 padding) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(height * 31 + width);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            quint32 rgb = 0x3060A0;
            if (y % 7 < 2)
                rgb = random.generate() & 0xFFFFFF;
            else if (y % 7 < 5)
                rgb = quint32(qRgb(x * 5 % 256, y * 3 % 256, (x + y) % 256)) & 0xFFFFFF;
            line[x] = (padding & 0xFF000000u) | rgb;
        }
    }
    return image;
}

PixelRows rowsOf(const QImage& image) {
    return {image.constBits(), image.width(), image.height(), image.bytesPerLine()};
}

quint32 bigEndian(const QByteArray& data, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

struct Parsed {
    QList<QByteArray> types;
    QByteArray zlibStream; // the IDAT chunks' data joined
    bool crcsMatch = true;
};

Parsed parse(const QByteArray& png) {
    Parsed parsed;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = bigEndian(png, at);
        const QByteArray typeAndData = png.mid(at + 4, qsizetype(length) + 4);
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(typeAndData.constData()),
                                uInt(typeAndData.size()));
        parsed.crcsMatch = parsed.crcsMatch && crc == bigEndian(png, at + 8 + length);
        parsed.types << typeAndData.left(4);
        if (typeAndData.startsWith("IDAT"))
            parsed.zlibStream += typeAndData.mid(4);
        at += 12 + qsizetype(length);
    }
    return parsed;
}

} // namespace

TEST(PngEncoder, StripsJoinIntoOneStreamThatDecodesToThePixels) {
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{1, 1}, Size{5, 3}, Size{641, 479}, Size{1920, 1080}}) {
        const QImage image = pattern(size.width, size.height, 0);
        const QByteArray single = encodePng(rowsOf(image), 1);
        for (int strips : {1, 2, 7, 64}) {
            SCOPED_TRACE(testing::Message()
                         << size.width << "x" << size.height << " in " << strips << " strips");
            const QByteArray png = encodePng(rowsOf(image), strips);
            ASSERT_FALSE(png.isEmpty());
            ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
            const Parsed parsed = parse(png);
            EXPECT_TRUE(parsed.crcsMatch);
            // One IDAT a strip, never more strips than rows.
            const int expected = std::min(strips, size.height);
            EXPECT_EQ(parsed.types.count("IDAT"), expected);
            EXPECT_EQ(parsed.types.front(), "IHDR");
            EXPECT_EQ(parsed.types.back(), "IEND");
            if (expected > 1) {
                EXPECT_NE(png, single); // the joins are there to be checked
            }

            // zlib itself checks the joined stream and its combined checksum, and that it ends
            // exactly where the data ends.
            const qsizetype rawSize = qsizetype(size.width * 3 + 1) * size.height;
            QByteArray raw(rawSize + 1, '\0');
            uLongf rawLength = uLongf(raw.size());
            uLong consumed = uLong(parsed.zlibStream.size());
            ASSERT_EQ(uncompress2(reinterpret_cast<Bytef*>(raw.data()), &rawLength,
                                  reinterpret_cast<const Bytef*>(parsed.zlibStream.constData()),
                                  &consumed),
                      Z_OK);
            EXPECT_EQ(qsizetype(rawLength), rawSize);
            EXPECT_EQ(qsizetype(consumed), parsed.zlibStream.size());

            const QImage decoded = QImage::fromData(png, "PNG");
            ASSERT_EQ(decoded.size(), image.size());
            EXPECT_FALSE(decoded.hasAlphaChannel());
            EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), image);
        }
    }
}

TEST(PngEncoder, ThePaddingByteChangesNothing) {
    const QImage clear = pattern(300, 200, 0);
    const QImage opaque = pattern(300, 200, 0xFF000000u);
    const QImage noisy = [&] {
        QImage image = clear;
        QRandomGenerator random(5);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = (line[x] & 0xFFFFFF) | (random.generate() & 0xFF000000u);
        }
        return image;
    }();
    const QByteArray expected = encodePng(rowsOf(clear), 3);
    EXPECT_EQ(encodePng(rowsOf(opaque), 3), expected);
    EXPECT_EQ(encodePng(rowsOf(noisy), 3), expected);
}

TEST(PngEncoder, StripCountFollowsRowsAndProcessors) {
    EXPECT_EQ(defaultStripCount(1), 1);
    EXPECT_EQ(defaultStripCount(31), 1);
    EXPECT_GE(defaultStripCount(2160), 1);
    EXPECT_LE(defaultStripCount(2160), 2160 / 32);
}

TEST(PngEncoder, StripsWaitForTheirRowsAndGiveUpWhenNoneWillCome) {
    const QImage image = pattern(640, 480, 0);
    const QByteArray expected = encodePng(rowsOf(image), 12);
    {
        // Rows arrive in bands of another size than the strips, the encoder already running.
        RowGate gate;
        QByteArray png;
        std::thread encoder([&] { png = encodePng(rowsOf(image), 12, &gate); });
        for (int rows = 50; rows < 480; rows += 50)
            gate.open(rows);
        gate.open(480);
        encoder.join();
        EXPECT_EQ(png, expected);
    }
    {
        // The rows stop half-way: no file, and no thread left waiting.
        RowGate gate;
        QByteArray png = "not yet";
        std::thread encoder([&] { png = encodePng(rowsOf(image), 12, &gate); });
        gate.open(240);
        gate.fail();
        encoder.join();
        EXPECT_TRUE(png.isEmpty());
    }
}
