// The shared picture cache: bytes counted per picture, the least recently used leaving first,
// a found picture becoming the most recent, and pictures that cannot fit never kept.

#include "foundation/images/image_cache.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace gp;

namespace {
// 10 x 10 ARGB32: 400 bytes.
QImage picture(QRgb colour = 0xff336699) {
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}
} // namespace

TEST(ImageCache, EvictsTheLeastRecentlyUsedByBytes) {
    ImageCache cache(1000);
    cache.insert("a", picture());
    cache.insert("b", picture());
    EXPECT_EQ(cache.bytes(), 800);
    // "a" is read, so "b" is now the oldest and leaves for "c".
    ASSERT_TRUE(cache.find("a"));
    cache.insert("c", picture());
    EXPECT_TRUE(cache.find("a"));
    EXPECT_FALSE(cache.find("b"));
    EXPECT_TRUE(cache.find("c"));
    EXPECT_EQ(cache.bytes(), 800);
    EXPECT_EQ(cache.count(), 2);

    // A larger picture pushes out as many as it needs.
    QImage wide(20, 10, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    cache.insert("wide", wide);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.bytes(), 800);
    EXPECT_EQ(cache.find("wide")->size(), QSize(20, 10));
}

TEST(ImageCache, ReplacesUnderOneKeyAndRefusesWhatCannotFit) {
    ImageCache cache(1000);
    cache.insert("a", picture(0xff000000));
    cache.insert("a", picture(0xffffffff));
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.bytes(), 400);
    EXPECT_EQ(cache.find("a")->pixel(0, 0), 0xffffffffu);

    // Larger than the whole limit: not kept, and what was there stays.
    cache.insert("huge", QImage(40, 40, QImage::Format_ARGB32));
    EXPECT_FALSE(cache.find("huge"));
    EXPECT_TRUE(cache.find("a"));
    // A null picture under a key removes what the key held.
    cache.insert("a", QImage());
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.bytes(), 0);
}

TEST(ImageCache, RemovesByPrefix) {
    ImageCache cache(10000);
    for (const char* key : {"item1/0/500", "item1/1/500", "item10/0/500", "item2/0/0"})
        cache.insert(key, picture());
    cache.removeWithPrefix("item1/");
    EXPECT_FALSE(cache.find("item1/0/500"));
    EXPECT_FALSE(cache.find("item1/1/500"));
    EXPECT_TRUE(cache.find("item10/0/500"));
    EXPECT_TRUE(cache.find("item2/0/0"));
    EXPECT_EQ(cache.bytes(), 800);
    EXPECT_EQ(ImageCache().limit(), 300LL * 1024 * 1024);
}
