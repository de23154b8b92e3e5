// The gallery page's views on real notifiers, the gallery's picture provider and a view model
// driven by object names: the empty gallery, three sources with a broken file, selecting with
// the bar's menu open, the trash view and the zoomed grid, saved as PNGs (light, dark, right to
// left); the hidden bar takes no click, "Select all" follows the counts, a trashed tile leaves
// the controls that assistive technology sees (and a restored one comes back), and a new version
// of a picture replaces the old one without an empty frame.

#include "foundation/devices/favorites_notifier.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/images/image_cache.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/store/gallery_notifier.h"
#include "screens/gallery/gallery_page_view_model.h"
#include "screens/home/home_tab.h"
#include "support/fake_share_sheet.h"
#include "support/locale_sweep.h"
#include "support/memory_stores.h"
#include "support/pool_hold.h"
#include "support/test_env.h"
#include "support/view_harness.h"

#include <QAccessible>
#include <QFile>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;
using gp::test::ViewHarness;

namespace {

const QUrl kPage("qrc:/qt/qml/Glanceport/App/screens/gallery/GalleryPage.qml");

class GalleryViews : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::MemoryGalleryPersistence persistence{dir.path()};
    GalleryNotifier gallery{persistence};
    std::shared_ptr<test::MemoryFavoritesStore> store =
        std::make_shared<test::MemoryFavoritesStore>();
    FavoritesNotifier favorites{store};
    HomeTabNotifier tabs;
    std::shared_ptr<ImageCache> cache = std::make_shared<ImageCache>();
    ViewHarness ui{{1000, 700}};
    GalleryImageProvider* provider = nullptr;
    int viewerOpened = 0;

    void SetUp() override {
        provider = new GalleryImageProvider(cache, gallery, dir.path(), 2);
        ui.engine().addImageProvider(kGalleryImageProviderId, provider);
        tabs.dispatch(SelectHomeTabAction{HomeTab::gallery});
    }

    // A picture in one colour with its number, as a screenshot of that source.
    void add(const QString& id, QColor colour, std::optional<QString> fingerprint = {},
             std::optional<QString> alias = {}) {
        QImage image(800, 500, QImage::Format_RGB32);
        image.fill(colour);
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.setFont(QFont("DejaVu Sans", 120));
        painter.drawText(image.rect(), Qt::AlignCenter, id);
        painter.end();
        ASSERT_TRUE(image.save(dir.path() + "/" + id + ".png"));
        addItem(id, std::move(fingerprint), std::move(alias));
    }
    void addItem(const QString& id, std::optional<QString> fingerprint = {},
                 std::optional<QString> alias = {}) {
        GalleryItem item;
        item.id = id;
        item.fileName = id + ".png";
        item.timestamp = DateTime::now();
        item.fingerprint = std::move(fingerprint);
        item.alias = std::move(alias);
        runTask(gallery.dispatch(AddGalleryItemAction{item}));
    }

    GalleryPageViewModel* load(int zoom = 0) {
        GalleryPageViewModel::Dependencies d;
        d.gallery = &gallery;
        d.favorites = &favorites;
        d.homeTab = &tabs;
        d.galleryTabShown = [this] { return tabs.state() == HomeTab::gallery; };
        d.itemPath = [this](const GalleryItem& i) { return dir.path() + "/" + i.fileName; };
        d.openImageViewer = [this](QList<GalleryItem>, int) { ++viewerOpened; };
        d.shareSheet = std::make_shared<test::FakeShareSheet>();
        d.pictureOpaque = [this](const GalleryItem& item, int width) {
            return galleryPictureOpaque(*cache, item, width);
        };
        d.prefetchPictures = [this](const QList<GalleryItem>& items, int width) {
            provider->prefetch(items, width);
        };
        auto* model = new GalleryPageViewModel(std::move(d));
        // At the window's size from the start, as the home's tab slot makes it.
        QQuickItem* page = ui.load(kPage, {{"viewModel", QVariant::fromValue<QObject*>(model)},
                                           {"galleryZoom", zoom},
                                           {"width", ui.window().width()},
                                           {"height", ui.window().height()}});
        if (!page) {
            delete model;
            return nullptr;
        }
        model->setParent(page);
        page->setSize(ui.window().size());
        return model;
    }

    // The page with every shown tile's picture there; none when it does not load or the
    // pictures do not come.
    GalleryPageViewModel* loadShown() {
        GalleryPageViewModel* model = load();
        return model && picturesShown() ? model : nullptr;
    }

    // The thumbnails in the grid (the grid's cells are its visual children only).
    static void collect(QQuickItem* item, QList<QQuickItem*>& out) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == "thumbnail")
                out << child;
            collect(child, out);
        }
    }
    QList<QQuickItem*> thumbnails() {
        QList<QQuickItem*> out;
        if (QQuickItem* grid = ui.item("galleryGrid"))
            collect(grid, out);
        return out;
    }

    // The thumbnails of the shown tiles: the grid keeps hidden cells of removed rows, and
    // makes its cells anew when the filter or the reading direction changes.
    QList<QQuickItem*> shownThumbnails() {
        QList<QQuickItem*> out;
        for (QQuickItem* t : thumbnails())
            if (t->isVisible())
                out << t;
        return out;
    }

    // How far a thumbnail has faded in (its card and shade, its children, fade with it; a
    // dragged tile's half opacity is the tile's own).
    static double drawnOpacity(QQuickItem* thumbnail) { return thumbnail->opacity(); }

    // Waits until every shown tile's picture is there (or broken).
    bool picturesShown() {
        const bool shown = QTest::qWaitFor(
            [&] {
                const auto thumbs = shownThumbnails();
                if (thumbs.isEmpty())
                    return false;
                for (QQuickItem* t : thumbs) {
                    const int status = t->property("status").toInt();
                    if (status != 1 && status != 3) // Ready, Error
                        return false;
                    if (status == 1 && drawnOpacity(t) < 1)
                        return false;
                    if (t->property("swapping").toBool())
                        return false;
                }
                return true;
            },
            15000);
        if (!shown)
            for (QQuickItem* t : shownThumbnails())
                ADD_FAILURE() << t->property("status").toInt() << " " << drawnOpacity(t) << " "
                              << t->property("source").toString().toStdString();
        return shown;
    }
};

} // namespace

TEST_F(GalleryViews, EmptyGallery) {
    GalleryPageViewModel* model = load();
    ASSERT_NE(model, nullptr);
    QQuickItem* all = ui.item("galleryChip_-1");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->property("text"), "Start taking screenshots!");
    EXPECT_TRUE(all->property("checked").toBool());
    ASSERT_NE(ui.item("galleryTrashChip"), nullptr);
    QQuickItem* select = ui.item("gallerySelectButton");
    EXPECT_FALSE(select->isEnabled());
    EXPECT_EQ(ui.item("galleryEmptyText")->property("text"), "Your screenshots will appear here");
    EXPECT_TRUE(ui.item("galleryEmpty")->isVisible());
    // The hidden bar takes no click.
    QQuickItem* bar = ui.item("gallerySelectionBar");
    EXPECT_FALSE(bar->isEnabled());
    ui.click(ui.item("selectionClose"));
    EXPECT_FALSE(model->selecting());
    ui.savePngs("gallery-empty", true);
}

TEST_F(GalleryViews, ThreeSourcesSelectingTrashAndZoom) {
    FavoriteDevice saved;
    saved.id = "desk";
    saved.fingerprint = "fp-desk";
    saved.alias = "Office Desktop";
    saved.deviceType = DeviceType::windows;
    runTask(favorites.dispatch(SaveFavoriteAction{saved}));
    add("1", QColor("#3f6f9f"));
    add("2", QColor("#9f3f5f"), QString("fp-desk"));
    add("3", QColor("#4f8f4f"), QString("fp-phone"),
        QString("Pixel phone with a rather long name that goes on and on past the chip's cut"));
    add("4", QColor("#8f7f2f"), QString("fp-desk"));
    // A file that is not an image: the broken-image icon in its cell.
    QFile broken(dir.path() + "/5.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    addItem("5");
    add("6", QColor("#5f4f8f"));

    GalleryPageViewModel* model = loadShown();
    ASSERT_NE(model, nullptr);
    QQuickItem* brokenTile = ui.item("galleryTile_5.png");
    ASSERT_NE(brokenTile, nullptr);
    ASSERT_NE(ui.item("brokenImage", brokenTile), nullptr);
    EXPECT_TRUE(ui.item("brokenImage", brokenTile)->isVisible());
    EXPECT_EQ(ui.item("brokenImage", ui.item("galleryTile_6.png")), nullptr);
    // All, the saved desktop, the phone, this device.
    EXPECT_EQ(ui.item("galleryChip_0")->property("text"), "Office Desktop");
    EXPECT_TRUE(ui.item("galleryChip_1")->property("text").toString().endsWith("..."));
    EXPECT_EQ(ui.item("galleryChip_2")->property("text"), "This Device");
    EXPECT_TRUE(ui.item("gallerySelectButton")->isEnabled());
    ui.savePngs("gallery-three-sources", true, [&] { picturesShown(); });

    // Not selecting: the bar and its buttons are hidden, off the accessibility tree.
    EXPECT_FALSE(ui.item("gallerySelectionBar")->isVisible());
    EXPECT_FALSE(ui.item("selectionTrash")->isVisible());

    // A tap opens the viewer; "Select" starts a selection, and taps select.
    ui.click(ui.item("galleryTile_6.png"));
    EXPECT_EQ(viewerOpened, 1);
    ui.click(ui.item("gallerySelectButton"));
    ASSERT_TRUE(model->selecting());
    QQuickItem* bar = ui.item("gallerySelectionBar");
    EXPECT_TRUE(bar->isEnabled());
    // Nothing selected: the actions are disabled, the count is 0.
    EXPECT_FALSE(ui.item("selectionShare")->isEnabled());
    EXPECT_FALSE(ui.item("selectionTrash")->isEnabled());
    EXPECT_EQ(ui.item("selectionCount")->property("text"), "0");
    ui.click(ui.item("galleryTile_6.png"));
    ui.click(ui.item("galleryTile_4.png"));
    EXPECT_EQ(model->selection(), QStringList({"6", "4"}));
    EXPECT_TRUE(ui.item("selectionShare")->isEnabled());
    ui.click(ui.item("selectionMenuButton"));
    QObject* menu = ui.find("selectionMenu");
    ASSERT_TRUE(ui.waitFor(menu, "opened", true));
    EXPECT_TRUE(ui.item("selectAll")->isEnabled());
    EXPECT_TRUE(ui.item("invertSelection")->isEnabled());
    ASSERT_TRUE(ui.waitFor(bar, "opacity", 1.0));
    ui.savePngs("gallery-selecting-menu", true, [&] { picturesShown(); });
    ui.click(ui.item("selectAll"));
    EXPECT_EQ(model->barSelectedCount(), 6);
    ui.click(ui.item("selectionMenuButton"));
    ASSERT_TRUE(ui.waitFor(menu, "opened", true));
    // All selected: "Select all" is disabled, "Invert selection" is not.
    EXPECT_FALSE(ui.item("selectAll")->isEnabled());
    EXPECT_TRUE(ui.item("invertSelection")->isEnabled());
    ui.click(ui.item("invertSelection"));
    EXPECT_FALSE(model->selecting());
    // The bar keeps its last counts while it fades.
    EXPECT_EQ(model->barSelectedCount(), 6);
    EXPECT_EQ(ui.item("selectionCount")->property("text").toString(), "6");
    // Faded out, it goes.
    ASSERT_TRUE(ui.waitFor(bar, "visible", false));

    // The trash view with two items: the note, "Empty Now", restore and delete in the bar.
    runTask(gallery.dispatch(UpdateGalleryItemsAction{
        [](const GalleryItem& i) { return i.id == "1" || i.id == "3"; }, DateTime::now()}));
    ui.click(ui.item("galleryTrashChip"));
    ASSERT_TRUE(model->inTrash());
    EXPECT_TRUE(ui.item("galleryTrashHeader")->isVisible());
    EXPECT_TRUE(ui.item("galleryEmptyNow")->isVisible());
    ASSERT_TRUE(picturesShown());
    model->longPress(0);
    EXPECT_TRUE(ui.item("selectionRestore")->isVisible());
    EXPECT_TRUE(ui.item("selectionDelete")->isVisible());
    EXPECT_FALSE(ui.item("selectionShare")->isVisible());
    EXPECT_EQ(ui.item("selectionDelete")->property("tooltip"), "Delete");
    ASSERT_TRUE(ui.waitFor(bar, "opacity", 1.0));
    ui.savePngs("gallery-trash", true, [&] { picturesShown(); });

    // Zoomed: half the columns.
    model->endSelection();
    model->selectFilter(kAllFilter);
    ui.view()->setProperty("galleryZoom", 1);
    EXPECT_EQ(ui.view()->property("grid").toMap()["columns"].toInt(), 2);
    ASSERT_TRUE(picturesShown());
    ui.savePngs("gallery-zoomed", true, [&] { picturesShown(); });
}

// A removed row's cell must go with it: a cell the grid keeps undrawn would still be a
// showing button under the old file name for a screen reader. A restored item gets its tile back.
TEST_F(GalleryViews, ATrashedTileLeavesTheAccessibleControlsAndARestoredOneComesBack) {
    for (const char* id : {"1", "2", "3"})
        add(id, QColor("#3f6f9f"));
    GalleryPageViewModel* model = loadShown();
    ASSERT_NE(model, nullptr);
    // Every cell named `fileName` in the grid, drawn or not, and whether one is a showing control.
    const auto cells = [&](const QString& fileName) {
        QList<QQuickItem*> out;
        const auto content = ui.item("galleryGrid")->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* item : content->childItems())
            if (item->objectName() == "galleryTile_" + fileName)
                out << item;
        return out;
    };
    const auto showing = [&](const QString& fileName) {
        for (QQuickItem* cell : cells(fileName)) {
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(cell);
            if (control && control->role() == QAccessible::Button &&
                control->text(QAccessible::Name) == fileName && !control->state().invisible)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(showing("2.png"));
    const auto trashed = [](bool trash) {
        return UpdateGalleryItemsAction{[](const GalleryItem& i) { return i.id == "2"; },
                                        trash ? std::optional(DateTime::now()) : std::nullopt};
    };
    runTask(gallery.dispatch(trashed(true)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->shownCount() == 2; }, 5000));
    ui.grab(); // the grid lays its cells out anew
    EXPECT_FALSE(showing("2.png")) << cells("2.png").size() << " cells kept";
    EXPECT_TRUE(showing("1.png"));
    EXPECT_TRUE(showing("3.png"));

    runTask(gallery.dispatch(trashed(false)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return showing("2.png"); }, 5000));
    ASSERT_TRUE(picturesShown());
}

// The grid reuses the cells that scroll out; one waiting for reuse keeps its last item's name
// and place, so it must be no control either: after a scroll to the end and back, every tile a
// screen reader sees lies in the view and names a different file.
TEST_F(GalleryViews, CellsPutAsideWhileScrollingAreNoControls) {
    for (int i = 0; i < 60; ++i)
        addItem(QString::number(i)); // no files: broken pictures, quick to show
    GalleryPageViewModel* model = load();
    ASSERT_NE(model, nullptr);
    QQuickItem* grid = ui.item("galleryGrid");
    const auto content = grid->property("contentItem").value<QQuickItem*>();
    const auto check = [&](const char* where) {
        const double top = grid->property("contentY").toDouble();
        QStringList names;
        for (QQuickItem* cell : content->childItems()) {
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(cell);
            if (!cell->objectName().startsWith("galleryTile_") || !control ||
                control->state().invisible)
                continue;
            names << control->text(QAccessible::Name);
            const std::string name = names.last().toStdString();
            EXPECT_LT(cell->y(), top + grid->height()) << where << " " << name;
            EXPECT_GT(cell->y() + cell->height(), top) << where << " " << name;
        }
        EXPECT_FALSE(names.isEmpty()) << where;
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << where;
    };
    // Scrolled as a user does, a step a frame, so rows leave at one edge as others come in.
    const auto scrollTo = [&](double to) {
        const double step = grid->height() / 8;
        double y = grid->property("contentY").toDouble();
        while (y != to) {
            y = to > y ? std::min(to, y + step) : std::max(to, y - step);
            grid->setProperty("contentY", y);
            ui.grab();
        }
    };
    ui.grab();
    check("top");
    scrollTo(grid->property("contentHeight").toDouble() - grid->height());
    check("end");
    scrollTo(0);
    check("back at the top");
}

// Items trashed from the middle of a scrolled grid: the cells after them take the next items in
// place, the scroll position holds, and no frame shows a tile without a picture (each keeps the
// one it had until its new item's is ready).
TEST_F(GalleryViews, ATrashKeepsTheScrollPositionAndThePictures) {
    for (int i = 0; i < 16; ++i)
        add(QString::number(i), QColor::fromHsv(i * 22, 120, 200));
    GalleryPageViewModel* model = loadShown();
    ASSERT_NE(model, nullptr);
    QQuickItem* grid = ui.item("galleryGrid");
    ASSERT_EQ(grid->property("columns").toInt(), 4);
    const double scrolled = grid->property("contentHeight").toDouble() - grid->height();
    ASSERT_GT(scrolled, 0);
    grid->setProperty("contentY", scrolled);
    ASSERT_TRUE(picturesShown());

    // The cells' next items are not decoded yet and their decodes wait: each cell must keep
    // the picture it has meanwhile.
    cache->removeWithPrefix(QString());
    test::PoolHold hold(provider->pool(), 2);
    // Shown newest first: "12" and "11" are in the middle of the grid.
    runTask(gallery.dispatch(UpdateGalleryItemsAction{
        [](const GalleryItem& i) { return i.id == "12" || i.id == "11"; }, DateTime::now()}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->shownCount() == 14; }, 5000));
    EXPECT_EQ(ui.item("galleryTile_12.png"), nullptr);
    for (int frame = 0; frame < 5; ++frame) {
        ui.grab();
        QStringList blank;
        for (QQuickItem* t : shownThumbnails())
            if (!t->property("shown").toBool())
                blank << t->property("source").toString();
        EXPECT_TRUE(blank.isEmpty()) << frame << ": " << blank.join(' ').toStdString();
    }
    hold.release();
    ASSERT_TRUE(picturesShown());
    // Fourteen items still fill the four rows of four columns that sixteen did.
    EXPECT_EQ(grid->property("contentY").toDouble(), scrolled);
}

// Selecting, with the bar's menu open, in every locale at a phone's and a desktop's width: no
// label is cut (the source chips' names are the saved devices' own, short here). Then PNGs in
// six languages, right to left among them.
TEST_F(GalleryViews, SelectingInEveryLocaleCutsNoLabelWithPngsInSixLanguages) {
    FavoriteDevice saved;
    saved.id = "desk";
    saved.fingerprint = "fp-desk";
    saved.alias = "Office-PC (2)";
    saved.deviceType = DeviceType::windows;
    runTask(favorites.dispatch(SaveFavoriteAction{saved}));
    add("1", QColor("#3f6f9f"));
    add("2", QColor("#9f3f5f"), QString("fp-desk"));
    add("3", QColor("#4f8f4f"), QString("fp-desk"));
    GalleryPageViewModel* model = loadShown();
    ASSERT_NE(model, nullptr);
    ui.click(ui.item("gallerySelectButton"));
    ASSERT_TRUE(model->selecting());
    ui.click(ui.item("galleryTile_2.png"));
    ui.click(ui.item("galleryTile_3.png"));
    QQuickItem* bar = ui.item("gallerySelectionBar");
    ASSERT_TRUE(ui.waitFor(bar, "opacity", 1.0));
    QObject* menu = ui.find("selectionMenu");
    const auto openMenu = [&] {
        if (!menu->property("opened").toBool()) {
            ui.click(ui.item("selectionMenuButton"));
            ASSERT_TRUE(ui.waitFor(menu, "opened", true));
        }
    };
    const QStringList cut = test::sweepLabels(ui, openMenu);
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();

    // In Arabic the bar mirrors: its close control leads at the right, its menu at the left.
    ui.setLocale(AppLocale::ar);
    runTask(localeSettings().setAppLocale(AppLocale::ar));
    ui.grab();
    EXPECT_GT(test::centreX(ui.item("selectionClose")), test::centreX(bar));
    EXPECT_LT(test::centreX(ui.item("selectionMenuButton")), test::centreX(bar));
    // The count follows the close control, at the right end of its label.
    EXPECT_EQ(ui.item("selectionCount")->property("effectiveHorizontalAlignment").toInt(),
              int(Qt::AlignRight));
    EXPECT_EQ(ui.item("galleryChip_0")->property("text"), "Office-PC (2)");

    // The page's model reads the app's own locale settings, the views the harness's.
    const auto setLocale = [&](AppLocale locale) {
        ui.setLocale(locale);
        runTask(localeSettings().setAppLocale(locale));
    };
    for (const AppLocale locale : {AppLocale::ar, AppLocale::ja, AppLocale::zhHant, AppLocale::ru,
                                   AppLocale::de, AppLocale::el}) {
        setLocale(locale);
        ASSERT_TRUE(picturesShown());
        openMenu();
        ui.savePngs("gallery-selecting-" + localeLanguageTag(locale));
    }
    setLocale(AppLocale::en);
}

TEST_F(GalleryViews, ANewVersionReplacesThePictureWithoutAnEmptyFrame) {
    add("v", QColor("#ff0000"));
    QQuickItem* view = ui.loadText(R"(
        import QtQuick
        import Glanceport.App
        GalleryImage {
            required property var kit
            objectName: "versioned"
            width: 200; height: 200
            decodeWidth: 200
            picture: "image://gallery/v/0"
        })");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->property("status").toInt() == 1; }, 10000));
    const auto centre = [&] { return QColor(ui.grab().pixel(100, 100)); };
    EXPECT_GT(centre().red(), 200);

    QImage blue(800, 500, QImage::Format_RGB32);
    blue.fill(QColor("#0000ff"));
    ASSERT_TRUE(blue.save(dir.path() + "/v.png"));
    // The decode of the new version waits: until it is done, the old picture is shown.
    test::PoolHold hold(provider->pool(), 2);
    view->setProperty("picture", QUrl("image://gallery/v/1"));
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_GT(centre().red(), 200) << frame;
    hold.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return centre().blue() > 200; }, 10000));
    // The swap ends with the new version as the item's own picture.
    ASSERT_TRUE(ui.waitFor(view, "swapping", false, 10000));
    EXPECT_EQ(view->property("status").toInt(), 1);
    EXPECT_EQ(view->property("source").toUrl(), QUrl("image://gallery/v/1"));
    EXPECT_GT(centre().blue(), 200);
}

// A thumbnail still to decode fades in once it is there; one decoded already (the page made
// again, as when the gallery tab comes back) shows at once, in the first frame that has it.
TEST_F(GalleryViews, APictureFadesInOnceAndShowsAtOnceWhenDecodedAlready) {
    add("1", QColor("#3f6f9f"));
    add("2", QColor("#9f3f5f"));
    add("3", QColor("#4f8f4f"));
    // Every frame: the shown thumbnails whose picture is there but not yet fully opaque.
    QSet<QString> fading;
    const auto watch = [&](QObject* context) {
        QObject::connect(&ui.window(), &QQuickWindow::frameSwapped, context, [&] {
            for (QQuickItem* t : thumbnails())
                if (t->isVisible() && t->property("status").toInt() == 1 && drawnOpacity(t) < 1)
                    fading.insert(t->property("source").toString());
        });
    };
    GalleryPageViewModel* model = load();
    ASSERT_NE(model, nullptr);
    watch(model);
    ASSERT_TRUE(picturesShown());
    EXPECT_EQ(fading.size(), 3) << QStringList(fading.values()).join(' ').toStdString();

    fading.clear();
    model = load();
    ASSERT_NE(model, nullptr);
    watch(model);
    ASSERT_TRUE(picturesShown());
    EXPECT_TRUE(fading.isEmpty()) << QStringList(fading.values()).join(' ').toStdString();
}

// Until its picture is there a cell is empty, neither card nor shade drawn; then the three
// come in together.
TEST_F(GalleryViews, ACellIsEmptyUntilItsPictureIsThere) {
    add("1", QColor("#3f6f9f"));
    // The cell and the band below it, as drawn: how many colours it holds.
    const auto colours = [&](QQuickItem* tile) {
        const QRect cell =
            tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height() + 6)).toRect();
        const QImage shot = ui.grab().copy(cell);
        QSet<QRgb> seen;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                seen.insert(shot.pixel(x, y));
        return seen.size();
    };
    test::PoolHold hold(provider->pool(), 2);
    ASSERT_NE(load(), nullptr);
    QQuickItem* tile = ui.item("galleryTile_1.png");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(colours(tile), 1);
    hold.release();
    ASSERT_TRUE(picturesShown());
    EXPECT_GT(colours(tile), 3);
}

// The surface card lies behind a picture only where it shows: under a picture with transparent
// parts and under the broken-image icon; an opaque picture covers it whole, and so it is not
// drawn.
TEST_F(GalleryViews, TheSurfaceCardIsDrawnOnlyWhereItShows) {
    add("opaque", QColor("#3f6f9f"));
    // A window's picture with its transparent surround, as captures of one window have.
    QImage window(800, 500, QImage::Format_ARGB32);
    window.fill(Qt::transparent);
    QPainter painter(&window);
    painter.fillRect(QRect(100, 60, 600, 380), QColor("#9f3f5f"));
    painter.end();
    ASSERT_TRUE(window.save(dir.path() + "/window.png"));
    addItem("window");
    QFile broken(dir.path() + "/broken.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    addItem("broken");

    ASSERT_NE(loadShown(), nullptr);
    struct Case {
        const char* tile;
        bool card;
    };
    for (const Case c :
         {Case{"galleryTile_opaque.png", false}, Case{"galleryTile_window.png", true},
          Case{"galleryTile_broken.png", true}}) {
        QQuickItem* tile = ui.item(c.tile);
        ASSERT_NE(tile, nullptr) << c.tile;
        QQuickItem* card = ui.item("tileCard", tile);
        ASSERT_NE(card, nullptr) << c.tile;
        EXPECT_EQ(card->isVisible(), c.card) << c.tile;
    }
    ui.savePngs("gallery-transparent-picture", false, [&] { picturesShown(); });
}

// A tile is reached by Tab, shows its focus, the arrow keys move the focus from tile to tile,
// and Space opens it as a tap does (the window's shortcuts turn Enter into Space for every
// button); the menu key starts a selection as a long press does.
TEST_F(GalleryViews, ATileIsReachedByTabShowsItsFocusAndOpensByKey) {
    add("1", QColor("#3f6f9f"));
    add("2", QColor("#9f3f5f"));
    GalleryPageViewModel* model = loadShown();
    ASSERT_NE(model, nullptr);
    QQuickItem* tile = ui.item("galleryTile_2.png");
    ASSERT_NE(tile, nullptr);
    const auto picture = [&] {
        const QPointF at = tile->mapToScene(QPointF(0, 0));
        return ui.grab().copy(QRectF(at, tile->size()).toRect());
    };
    const QImage unfocused = picture();
    const QStringList reached = ui.tabTo(tile);
    ASSERT_EQ(ui.window().activeFocusItem(), tile) << reached.join(", ").toStdString();
    EXPECT_NE(picture(), unfocused) << "the focus does not show";
    // The arrow keys take the focus from tile to tile.
    QTest::keyClick(&ui.window(), Qt::Key_Right);
    EXPECT_EQ(ui.window().activeFocusItem(), ui.item("galleryTile_1.png"));
    QTest::keyClick(&ui.window(), Qt::Key_Left);
    ASSERT_EQ(ui.window().activeFocusItem(), tile);
    QTest::keyClick(&ui.window(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewerOpened == 1; }, 2000));
    QTest::keyClick(&ui.window(), Qt::Key_Menu);
    EXPECT_TRUE(model->selecting());
}

// While its drag runs, a tile fades to half opacity (in 250 ms); the others stay as they are.
// The drag itself is a window-system drag, which the whole-instance test drives.
TEST_F(GalleryViews, ATileBeingDraggedIsDrawnAtHalfOpacity) {
    add("1", QColor("#3f6f9f"));
    add("2", QColor("#9f3f5f"));
    add("3", QColor("#4f8f4f"));
    GalleryPageViewModel* model = loadShown();
    ASSERT_NE(model, nullptr);
    QQuickItem* dragged = ui.item("galleryTile_2.png");
    ASSERT_NE(dragged, nullptr);
    ASSERT_NE(dragged->findChild<QObject*>("tileDragHandler"), nullptr) << "no drag source";
    dragged->setProperty("dragging", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dragged->opacity() == 0.5; }, 5000));
    EXPECT_EQ(ui.item("galleryTile_1.png")->opacity(), 1.0);
    dragged->setProperty("dragging", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dragged->opacity() == 1.0; }, 5000));
    // Light and dark, then right to left: the new direction builds the cells afresh.
    dragged->setProperty("dragging", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dragged->opacity() == 0.5; }, 5000));
    ui.savePngs("gallery-tile-dragged");
    ui.setDark(false);
    ui.setLocale(AppLocale::ar);
    ASSERT_TRUE(picturesShown());
    dragged = ui.item("galleryTile_2.png");
    ASSERT_NE(dragged, nullptr);
    dragged->setProperty("dragging", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dragged->opacity() == 0.5; }, 5000));
    EXPECT_TRUE(ui.grab().save(test::ViewHarness::outputDir() + "/gallery-tile-dragged-rtl.png"));
    ui.setLocale(AppLocale::en);
}
