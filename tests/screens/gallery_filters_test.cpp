// The gallery page's pure rules as tables: the source chips (saved order, unsaved sources by
// their newest image, this device last, the label order), the filter resolution (the memory
// follows the fingerprint, vanished sources, a single source, the trash's order), the grid's
// columns and the chip label's cut by grapheme clusters.

#include "screens/gallery/gallery_filters.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Minutes count from one fixed instant, so a larger argument is a later time and no result depends
// on the clock.
DateTime at(int minute) {
    return DateTime::fromMSecsSinceEpoch(1717000000000LL + minute * 60000LL);
}

// Without a fingerprint the item counts as this device's own image, and a trashed time takes it
// out of the live images. No creation time is set, so in these tables the list position alone says
// which image is newer: the first is the newest.
GalleryItem item(const QString& id, std::optional<QString> fingerprint = std::nullopt,
                 std::optional<QString> alias = std::nullopt,
                 std::optional<DateTime> trashed = std::nullopt) {
    GalleryItem i;
    i.id = id;
    i.fileName = id + ".png";
    i.fingerprint = std::move(fingerprint);
    i.alias = std::move(alias);
    i.whenDeleted = trashed;
    return i;
}

// The default type differs from the mac type the tests pass for this device, so a chip's type
// shows whether it came from the saved entry or from the argument.
FavoriteDevice saved(const QString& fingerprint, const QString& alias,
                     std::optional<QString> edited = std::nullopt,
                     DeviceType type = DeviceType::windows) {
    FavoriteDevice d;
    d.id = fingerprint + "-id";
    d.fingerprint = fingerprint;
    d.alias = alias;
    d.editedAlias = std::move(edited);
    d.deviceType = type;
    return d;
}

const SourceFilterLabels kLabels{"This Device", "Unknown"};

// Keeps the order, so comparing the result checks the order of the chips as well as which ones
// exist.
QStringList names(const QList<GallerySourceFilter>& filters) {
    QStringList out;
    for (const auto& f : filters)
        out << f.name;
    return out;
}

QStringList ids(const QList<GalleryItem>& items) {
    QStringList out;
    for (const auto& i : items)
        out << i.id;
    return out;
}

} // namespace

TEST(GallerySourceFilters, OrderAndLabels) {
    struct Case {
        const char* name;
        QList<GalleryItem> items;
        QList<FavoriteDevice> favorites;
        QStringList expected;
    };
    // In the second case x, a and y appear in that order. Saved a goes first, then x before y
    // because x's first image is at position 0 and y's at 2. The label is "Ex", from x's newest
    // image, not "Old" from its later one. In the third case b's only image is in the trash, so b
    // gets no chip. A saved device without images gets none either.
    const QList<Case> cases{
        {"saved B, A with the newest image from A: saved order first",
         {item("1", "a"), item("2", "b"), item("3")},
         {saved("b", "Bee"), saved("a", "Ay")},
         {"Bee", "Ay", "This Device"}},
        {"unsaved sources by their newest image, after the saved ones",
         {item("1", "x", "Ex"), item("2", "a"), item("3", "y", "Why"), item("4", "x", "Old")},
         {saved("a", "Ay")},
         {"Ay", "Ex", "Why"}},
        {"this device last, only with live images",
         {item("1"), item("2", "a"), item("3", "b", "Bee", at(1))},
         {saved("a", "Ay")},
         {"Ay", "This Device"}},
        {"labels: edited alias, alias, the item's alias, Unknown",
         {item("1", "e"), item("2", "s"), item("3", "i", "Item alias"), item("4", "u")},
         {saved("e", "Plain", "Edited"), saved("s", "Saved")},
         {"Edited", "Saved", "Item alias", "Unknown"}},
        {"an empty gallery has no sources", {}, {saved("a", "Ay")}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(gallerySourceFilters(c.items, c.favorites, DeviceType::mac, kLabels)),
                  c.expected)
            << c.name;

    // The type has three origins: the saved entry for a, none for the unsaved u, and the passed
    // mac for this device, whose filter has no fingerprint.
    const auto filters = gallerySourceFilters({item("1", "a"), item("2", "u"), item("3")},
                                              {saved("a", "Ay")}, DeviceType::mac, kLabels);
    EXPECT_EQ(filters[0].deviceType, DeviceType::windows);
    EXPECT_EQ(filters[1].deviceType, std::nullopt);
    EXPECT_EQ(filters[2], (GallerySourceFilter{std::nullopt, "This Device", DeviceType::mac}));
}

TEST(GalleryFilterResolution, MemoryShownItemsAndResets) {
    // The older trashed item stands before the newer one, so the expected trash order can only
    // come from the trashed times, not from the list.
    const QList<GalleryItem> items{item("a1", "a"),
                                   item("own1"),
                                   item("t-old", "a", {}, at(1)),
                                   item("b1", "b"),
                                   item("t-new", {}, {}, at(5)),
                                   item("a2", "a")};
    const auto two = gallerySourceFilters(items, {}, DeviceType::mac, kLabels);
    // An assert, because the cases below rely on these positions: a is 0, b is 1 and this device
    // is 2. The first two share the label "Unknown", so only the fingerprint tells them apart.
    ASSERT_EQ(names(two), QStringList({"Unknown", "Unknown", "This Device"}));
    struct Case {
        const char* name;
        GalleryFilterMemory memory;
        QList<GallerySourceFilter> filters;
        QList<GalleryItem> items;
        int filter;
        GalleryFilterMemory after;
        QStringList shown;
    };
    // The remembered index does not pick the source: {0, "b"} resolves to 1, where b now stands,
    // and the memory keeps its 0. {1, "gone"} resolves to -1 although a chip 1 exists. The values
    // -1 and -2 stand for all and the trash.
    const QList<Case> cases{
        {"all: the live items in gallery order",
         {},
         two,
         items,
         -1,
         {},
         {"a1", "own1", "b1", "a2"}},
        {"the memory follows the fingerprint, not the index",
         {0, QString("b")},
         two,
         items,
         1,
         {0, QString("b")},
         {"b1"}},
        {"no fingerprint is this device's filter",
         {0, std::nullopt},
         two,
         items,
         2,
         {0, std::nullopt},
         {"own1"}},
        {"a vanished source gives all and resets the memory",
         {1, QString("gone")},
         two,
         items,
         -1,
         {},
         {"a1", "own1", "b1", "a2"}},
        {"the trash, newest trashed first",
         {-2, std::nullopt},
         two,
         items,
         -2,
         {-2, std::nullopt},
         {"t-new", "t-old"}},
        {"a single source shows as chip 0 and resets the memory",
         {-1, std::nullopt},
         gallerySourceFilters({item("a1", "a")}, {}, DeviceType::mac, kLabels),
         {item("a1", "a")},
         0,
         {},
         {"a1"}},
        {"an unknown value is all",
         {-7, std::nullopt},
         two,
         items,
         -1,
         {},
         {"a1", "own1", "b1", "a2"}},
    };
    for (const Case& c : cases) {
        const ResolvedGalleryFilter r = resolveGalleryFilter(c.memory, c.filters, c.items);
        EXPECT_EQ(r.filter, c.filter) << c.name;
        // Checked apart from the filter, since the two can differ: a single source gives filter 0
        // while the memory goes back to its default.
        EXPECT_EQ(r.memory, c.after) << c.name;
        EXPECT_EQ(ids(r.shown), c.shown) << c.name;
    }

    // Choosing: with two or more sources the index and its fingerprint; with one, all or trash.
    EXPECT_EQ(rememberGalleryFilter(1, two), (GalleryFilterMemory{1, QString("b")}));
    EXPECT_EQ(rememberGalleryFilter(-2, two), (GalleryFilterMemory{-2, std::nullopt}));
    // With one source its chip already covers all live images, so choosing 0 is remembered as -1
    // with no fingerprint. The trash is still remembered as -2.
    const auto one = gallerySourceFilters({item("a1", "a")}, {}, DeviceType::mac, kLabels);
    EXPECT_EQ(rememberGalleryFilter(0, one), (GalleryFilterMemory{-1, std::nullopt}));
    EXPECT_EQ(rememberGalleryFilter(-2, one), (GalleryFilterMemory{-2, std::nullopt}));
}

TEST(GalleryGridColumns, FromThePagesOwnWidth) {
    struct Case {
        const char* name;
        // The columns follow the page, not the window. For the page of 600 in a window of 1400,
        // (580 + 141) / 280 rounds down to 2, while the window's width would give 5.
        double page, window;
        bool desktop;
        int zoom;
        int columns;
        double side;
    };
    // Unzoomed, there are at least two columns: at width 0 the formula gives 0, yet 2 is expected.
    // Zooming takes 4 columns to 2 and 2 to 1, so a zoomed grid may go below that minimum.
    const QList<Case> cases{
        {"1,000 px: (980 + 141) / 280 = 4", 1000, 1000, true, 0, 4, 10},
        {"1,000 px zoomed", 1000, 1000, true, 1, 2, 10},
        {"a 300 px phone", 300, 300, false, 0, 2, 0},
        {"a 300 px phone zoomed", 300, 300, false, 1, 1, 0},
        {"a page narrower than its window", 600, 1400, true, 0, 2, 10},
        {"a narrow desktop window keeps its padding", 500, 500, true, 0, 2, 10},
        {"no width", 0, 0, true, 0, 2, 10},
        {"1,920 px", 1920, 1920, true, 0, 7, 10},
    };
    for (const Case& c : cases) {
        const GalleryGrid grid = galleryGrid(c.page, c.window, c.desktop, c.zoom, false);
        EXPECT_EQ(grid.columns, c.columns) << c.name;
        EXPECT_EQ(grid.sidePadding, c.side) << c.name;
    }
    // The last argument raises the desktop's bottom padding from 16 to 88; the phone's is 4
    // without it.
    EXPECT_EQ(galleryGrid(1000, 1000, true, 0, true).bottomPadding, 88);
    EXPECT_EQ(galleryGrid(1000, 1000, true, 0, false).bottomPadding, 16);
    EXPECT_EQ(galleryGrid(300, 300, false, 0, false).bottomPadding, 4);
}

TEST(GalleryChipLabel, CutInGraphemeClusters) {
    // This and the accented letter are each one cluster of two UTF-16 units, so a cut by QString
    // index could split them.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xB7"); // a camera: two UTF-16 units
    const QString accented = QString::fromUtf8("e\xCC\x81");     // e and a combining acute
    struct Case {
        const char* name;
        QString label;
        QString shown;
    };
    // Up to 65 clusters stay whole; from 66 on, the first 58 are kept and the dots added. 57
    // letters, the emoji and 10 more letters make 68 clusters, so the cut falls right after the
    // emoji, at unit 59. Cutting at unit 58 would leave half a surrogate pair.
    const QList<Case> cases{
        {"65 characters are shown whole", QString(65, 'a'), QString(65, 'a')},
        {"66 show 58 and ...", QString(66, 'a'), QString(58, 'a') + "..."},
        {"an emoji at the cut stays whole", QString(57, 'a') + emoji + QString(10, 'b'),
         QString(57, 'a') + emoji + "..."},
        {"a combining accent stays with its letter", QString(57, 'a') + accented + QString(10, 'b'),
         QString(57, 'a') + accented + "..."},
        {"65 clusters of 130 units are whole", QString(emoji).repeated(65),
         QString(emoji).repeated(65)},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(galleryChipLabel(c.label), c.shown) << c.name;
}
