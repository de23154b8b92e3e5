// The image viewer on the real root: opened as a popup route by openImageViewer, driven by
// object names and keys, with PNGs of the live page with its navigation, a trashed image, the
// menu, the information sheet, a zoomed and a broken image, light, dark and right to left.

#include "foundation/devices/favorites_provider.h"
#include "foundation/host/host_handles.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/providers/core_providers.h"
#include "foundation/images/image_cache.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/images/viewer_pictures.h"
#include "gallery/store/gallery_notifier.h"
#include "screens/share/share_sheet.h"
#include "screens/viewer/image_viewer_screen.h"
#include "support/fake_messenger.h"
#include "support/fake_share_sheet.h"
#include "support/memory_stores.h"
#include "support/pool_hold.h"
#include "support/root_fixture.h"
#include "support/test_env.h"

#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QScopeGuard>
#include <QStyleHints>

using namespace gp;

// Waits on the event loop for the condition, failing the test when it does not come.
#define WAIT_TRUE(condition)                                                                       \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << #condition

namespace {

const DateTime kShot = *DateTime::parseIso("2024-05-01T09:30:00.000Z");

class ViewerPage : public test::RootFixture {
protected:
    void SetUp() override {
        QDir().mkpath(storage);
        const QList<QColor> colours{QColor(0x2E7D32), QColor(0x1565C0), QColor(0xC62828)};
        QList<GalleryItem> items;
        for (int i = 0; i < colours.size(); ++i) {
            const QString id = QStringLiteral("shot-%1").arg(QChar('a' + i));
            writeImage(id + ".tar.png", colours[i]);
            GalleryItem item;
            item.id = id;
            item.fileName = id + ".tar.png";
            item.timestamp = kShot;
            items << item;
        }
        QFile broken(storage + "/broken.png");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("no pixels here");
        broken.close();
        GalleryItem brokenItem;
        brokenItem.id = "broken";
        brokenItem.fileName = "broken.png";
        brokenItem.timestamp = kShot;
        items << brokenItem;

        container.override<GalleryPersistenceProvider>(persistence);
        container.override<GalleryProvider>(gallery);
        auto handles = std::make_shared<HostHandles>();
        handles->messenger = &messenger;
        container.override<HostHandlesProvider>(handles);
        container.override<FavoritesProvider>(std::make_shared<FavoritesNotifier>(
            std::make_shared<test::MemoryFavoritesStore>()));
        container.override<DeviceInfoProvider>(std::make_shared<DeviceInfo>());
        container.override<ShareSheetProvider>(shareSheet);
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            test::runTask(gallery->dispatch(AddGalleryItemAction{*it}));
        start();
        root->engine()->addImageProvider(
            QString::fromLatin1(kGalleryImageProviderId),
            new GalleryImageProvider(container.readShared<ImageCacheProvider>(), *gallery,
                                     storage, 1));
    }

    void TearDown() override {
        test::runTask(localeSettings().setAppLocale(AppLocale::en));
        RootFixture::TearDown();
    }

    void writeImage(const QString& name, QColor colour) {
        QImage image(1200, 800, QImage::Format_RGB32);
        image.fill(colour);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::white, 24));
        painter.drawEllipse(QRect(400, 200, 400, 400));
        painter.end();
        ASSERT_TRUE(image.save(storage + "/" + name));
    }

    QObject* open(QList<GalleryItem> items, int index = 0) {
        ImageViewerArgs args;
        args.items = std::move(items);
        args.initialIndex = index;
        runDetached(openImageViewer(container, &navigation(), &notices(), std::move(args)),
                    "open", "ViewerTest");
        QObject* viewer = waitOpened("imageViewer");
        settle();
        return viewer;
    }

    ImageViewerViewModel* model(QObject* viewer) {
        return qobject_cast<ImageViewerViewModel*>(viewer->property("viewModel").value<QObject*>());
    }

    // The items with that name among the window's visual items (the pages' delegates are
    // reachable only that way).
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
        if (item->objectName() == name)
            out << item;
        for (QQuickItem* child : item->childItems())
            collect(child, name, out);
    }
    QList<QQuickItem*> visualItems(const QString& name) {
        QList<QQuickItem*> out;
        collect(window->contentItem(), name, out);
        return out;
    }
    QQuickItem* shownItem(const QString& name) {
        for (QQuickItem* found : visualItems(name))
            if (found->isVisible())
                return found;
        return nullptr;
    }

    bool waitImagesReady() {
        return QTest::qWaitFor(
            [&] {
                for (QQuickItem* image : visualItems("viewerImage"))
                    if (image->isVisible() && image->property("status").toInt() == 1)
                        return true;
                return false;
            },
            5000);
    }

    // <name>-rtl.png: the window in Arabic, light.
    void saveRtlPng(const QString& name) {
        test::runTask(localeSettings().setAppLocale(AppLocale::ar));
        settle();
        const QString path = test::buildDir() + "/test-output/" + name + "-rtl.png";
        EXPECT_TRUE(window->grabWindow().save(path)) << path.toStdString();
        test::runTask(localeSettings().setAppLocale(AppLocale::en));
        settle();
    }

    void hover() {
        QTest::mouseMove(window.get(), QPoint(410, 340));
        settle();
    }

    ProviderContainer container;
    QTemporaryDir dir;
    QString storage = dir.path() + "/storage";
    std::shared_ptr<test::MemoryGalleryPersistence> persistence =
        std::make_shared<test::MemoryGalleryPersistence>(storage);
    std::shared_ptr<GalleryNotifier> gallery = std::make_shared<GalleryNotifier>(*persistence);
    test::FakeMessenger messenger;
    std::shared_ptr<test::FakeShareSheet> shareSheet = std::make_shared<test::FakeShareSheet>();
};

TEST_F(ViewerPage, ShowsTheImageWithItsBarsAndPagesWithTheKeys) {
    QObject* viewer = open(gallery->state().mid(0, 3), 1);
    ImageViewerViewModel* vm = model(viewer);
    ASSERT_NE(vm, nullptr);
    ASSERT_TRUE(waitImagesReady());
    EXPECT_EQ(item("viewerTitle")->property("text").toString(), "This Device");
    EXPECT_TRUE(showing("viewerLiveBar"));
    EXPECT_FALSE(showing("viewerTrashBar"));
    for (const char* name : {"viewerClose", "viewerMenuButton", "viewerShare", "viewerEdit",
                             "viewerTrash", "viewerPrevious", "viewerNext"})
        EXPECT_FALSE(QQmlProperty::read(item(name), "Accessible.name", qmlContext(item(name)))
                         .toString()
                         .isEmpty())
            << name;

    // The pointer may already be over the window: it goes, and the buttons fade out.
    vm->setPointerInside(false);
    WAIT_TRUE(item("viewerPrevious")->opacity() == 0.0);
    WAIT_TRUE(item("viewerNext")->opacity() == 0.0);
    QTest::mouseMove(window.get(), QPoint(200, 300));
    hover();
    vm->setPointerInside(true);
    EXPECT_TRUE(vm->pointerInside());
    WAIT_TRUE((item("viewerNext")->opacity()) == (1.0));
    WAIT_TRUE((item("viewerPrevious")->opacity()) == (1.0));
    savePngs("image-viewer-live");
    saveRtlPng("image-viewer-live");
    {
        // The shadow falls off smoothly from the image's edge: it darkens the ground there, and
        // from one pixel to the next outwards no step shows (rings of a few opacities did).
        QQuickItem* image = nullptr;
        for (QQuickItem* each : visualItems("viewerImage")) {
            const QPointF centre = each->mapToScene({each->width() / 2, each->height() / 2});
            if (each->isVisible() && centre.x() > 0 && centre.x() < window->width())
                image = each;
        }
        ASSERT_NE(image, nullptr);
        // Above the previous button, which stands at the middle of the left side.
        const qreal painted = image->property("paintedWidth").toReal();
        const qreal paintedHeight = image->property("paintedHeight").toReal();
        const QPointF edge = image->mapToScene(
            {(image->width() - painted) / 2, (image->height() - paintedHeight / 2) / 2});
        const qreal radius = vm->imageLayout(window->width(), window->height())
                                 .value("shadow")
                                 .toReal();
        const QImage shot = window->grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        auto greyAt = [&](qreal outside) {
            return shot.pixelColor((QPointF(edge.x() - outside, edge.y()) * dpr).toPoint())
                .lightness();
        };
        // The margin is as wide as the blur: the window's edge is where the shadow ends.
        ASSERT_GE(edge.x(), radius);
        EXPECT_GE(greyAt(radius - 1) - greyAt(1), 20);
        int steepest = 0;
        for (int x = 1; x < int(radius) - 1; ++x)
            steepest = std::max(steepest, std::abs(greyAt(x + 1) - greyAt(x)));
        EXPECT_LE(steepest, 5);
    }

    key(Qt::Key_Right);
    WAIT_TRUE((vm->currentIndex()) == (2));
    // The last page: Right does nothing, and the next button goes.
    key(Qt::Key_Right);
    settle();
    EXPECT_EQ(vm->currentIndex(), 2);
    EXPECT_FALSE(item("viewerNext")->isEnabled());
    key(Qt::Key_Left);
    WAIT_TRUE((vm->currentIndex()) == (1));
    WAIT_TRUE((item("viewerPages")->property("currentIndex").toInt()) == (1));

    // Share offers the image's file, anchored at the share button in the window.
    click(item("viewerShare"));
    WAIT_TRUE((shareSheet->offers.size()) == (1));
    EXPECT_EQ(shareSheet->offers[0].paths, QStringList{storage + "/shot-b.tar.png"});
    QQuickItem* button = item("viewerShare");
    const QPointF corner = button->mapToScene({0, 0});
    EXPECT_EQ(shareSheet->offers[0].anchor,
              QRectF(corner, QSizeF(button->width(), button->height())));
    EXPECT_EQ(shareSheet->offers[0].window.data(), static_cast<QWindow*>(window.get()));
}

// A click leaves the focus on the button clicked; the viewer's keys work on all the same.
TEST_F(ViewerPage, TheKeysKeepWorkingAfterAButtonWasClicked) {
    QObject* viewer = open(gallery->state().mid(0, 3), 0);
    ImageViewerViewModel* vm = model(viewer);
    ASSERT_NE(vm, nullptr);
    ASSERT_TRUE(waitImagesReady());
    hover();
    vm->setPointerInside(true);
    WAIT_TRUE(item("viewerNext")->opacity() == 1.0);

    click(item("viewerNext"));
    WAIT_TRUE(vm->currentIndex() == 1);
    WAIT_TRUE(!item("viewerPages")->property("moving").toBool());
    key(Qt::Key_Left);
    WAIT_TRUE(vm->currentIndex() == 0);

    click(item("viewerShare"));
    WAIT_TRUE(shareSheet->offers.size() == 1);
    key(Qt::Key_Right);
    WAIT_TRUE(vm->currentIndex() == 1);
    key(Qt::Key_I, Qt::ControlModifier);
    ASSERT_NE(waitOpened("imageInfoSheet"), nullptr);
    click(item("infoClose"));
    WAIT_TRUE(object("imageInfoSheet") == nullptr);

    // Back from the sheet, and after a click on the menu button and its menu's dismissal.
    key(Qt::Key_Right);
    WAIT_TRUE(vm->currentIndex() == 2);
    click(item("viewerMenuButton"));
    waitOpened("viewerMenu");
    key(Qt::Key_Escape);
    WAIT_TRUE(!object("viewerMenu") || !object("viewerMenu")->property("visible").toBool());
    key(Qt::Key_Left);
    WAIT_TRUE(vm->currentIndex() == 1);
    key(Qt::Key_Backspace);
    WAIT_TRUE(object("imageViewer") == nullptr);
}

// Save as through the app's own dialog, by the pointer and the keys: into another folder under a
// typed name that holds "#" and "?", which a URL would cut; a folder that went away meanwhile
// is said so.
TEST_F(ViewerPage, SaveAsWritesTheTypedNameInTheFolderOpenedAndSaysWhenItCannot) {
    test::TemporaryHome home;
    ASSERT_TRUE(QDir(home.path()).mkpath("Pictures/shots"));
    ASSERT_TRUE(QDir(home.path()).mkpath("Pictures/gone"));
    QObject* viewer = open(gallery->state().mid(0, 3), 1);
    ImageViewerViewModel* vm = model(viewer);
    ASSERT_TRUE(waitImagesReady());
    const auto entryNamed = [&](const QString& name) -> QQuickItem* {
        for (int i = 0; i < 20; ++i)
            if (QQuickItem* entry = shownItem("saveFileEntry" + QString::number(i)))
                if (QQmlProperty::read(entry, "Accessible.name", qmlContext(entry)) == name)
                    return entry;
        return nullptr;
    };
    const auto typeName = [&](const QString& name) {
        click(shownItem("saveFileName"));
        key(Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : name)
            QTest::keyClick(window.get(), c.toLatin1());
        settle();
    };

    key(Qt::Key_S, Qt::ControlModifier);
    QObject* dialog = waitOpened("saveFileDialog");
    ASSERT_NE(dialog, nullptr);
    settle();
    QObject* save = dialog->property("viewModel").value<QObject*>();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->property("folder").toString(), QDir(home.path()).absolutePath());
    EXPECT_EQ(save->property("fileName").toString(), "shot-b.tar.png");
    EXPECT_EQ(shownItem("saveFileConfirm")->property("text").toString(), "Save as");
    // The name is selected up to its extension.
    EXPECT_EQ(shownItem("saveFileName")->property("selectedText").toString(), "shot-b.tar");
    WAIT_TRUE(entryNamed("Pictures"));
    click(entryNamed("Pictures"));
    WAIT_TRUE(entryNamed("shots"));
    savePngs("save-file-dialog");
    click(entryNamed("shots"));
    WAIT_TRUE(save->property("folder").toString().endsWith("/Pictures/shots"));
    typeName("shot #1?.png");
    EXPECT_EQ(save->property("fileName").toString(), "shot #1?.png");
    click(shownItem("saveFileConfirm"));
    const QString target = home.path() + "/Pictures/shots/shot #1?.png";
    WAIT_TRUE(QFile::exists(target));
    QFile written(target), source(storage + "/shot-b.tar.png");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), source.readAll());
    WAIT_TRUE(vm->noticeHost().message() == "Image saved");
    EXPECT_EQ(QDir(home.path() + "/Pictures/shots").entryList(QDir::Files),
              QStringList{"shot #1?.png"});

    // The keys are the viewer's again; a folder removed while the dialog is open.
    key(Qt::Key_S, Qt::ControlModifier);
    dialog = waitOpened("saveFileDialog");
    ASSERT_NE(dialog, nullptr);
    settle();
    WAIT_TRUE(entryNamed("Pictures"));
    click(entryNamed("Pictures"));
    WAIT_TRUE(entryNamed("gone"));
    click(entryNamed("gone"));
    ASSERT_TRUE(QDir(home.path() + "/Pictures/gone").removeRecursively());
    click(shownItem("saveFileConfirm"));
    WAIT_TRUE(vm->noticeHost().message().startsWith("Could not write"));
    EXPECT_FALSE(QFile::exists(home.path() + "/Pictures/gone/shot-b.tar.png"));
    // Cancelled: nothing is written and nothing is said.
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_NE(waitOpened("saveFileDialog"), nullptr);
    vm->noticeHost().close();
    click(shownItem("saveFileCancel"));
    WAIT_TRUE(object("saveFileDialog") == nullptr);
    EXPECT_FALSE(vm->noticeHost().shown());
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files).isEmpty());
}

// A tooltip goes when its button is pressed (it would cover what the press opened) and when
// its button is gone; the pointer's return brings it back.
TEST_F(ViewerPage, ATooltipGoesWhenItsButtonIsPressedOrGone) {
    // The offscreen platform offers no hover effects; a desktop's pointer does.
    QStyleHints* hints = QGuiApplication::styleHints();
    const bool hoverBefore = hints->useHoverEffects();
    hints->setUseHoverEffects(true);
    const auto restore = qScopeGuard([&] { hints->setUseHoverEffects(hoverBefore); });
    QObject* viewer = open(gallery->state().mid(0, 3), 1);
    ImageViewerViewModel* vm = model(viewer);
    ASSERT_TRUE(waitImagesReady());
    hover();
    vm->setPointerInside(true);
    WAIT_TRUE(item("viewerPrevious")->opacity() == 1.0);
    const auto tip = [&](const char* name) {
        QQuickItem* button = item(name);
        auto* shared = QQmlProperty::read(button, "ToolTip.toolTip", qmlContext(button))
                           .value<QObject*>();
        return QQmlProperty::read(button, "ToolTip.visible", qmlContext(button)).toBool() &&
            shared && shared->property("visible").toBool() &&
            shared->property("text").toString() ==
                QQmlProperty::read(button, "Accessible.name", qmlContext(button)).toString();
    };
    const auto pointAt = [&](const char* name) {
        QQuickItem* button = item(name);
        QTest::mouseMove(window.get(),
                         button->mapToScene({button->width() / 2, button->height() / 2}).toPoint());
    };

    pointAt("viewerMenuButton");
    WAIT_TRUE(tip("viewerMenuButton"));
    click(item("viewerMenuButton"));
    waitOpened("viewerMenu");
    // Gone, not only fading: the tooltip has no time-out of its own.
    WAIT_TRUE(!tip("viewerMenuButton"));
    key(Qt::Key_Escape);
    WAIT_TRUE(!object("viewerMenu") || !object("viewerMenu")->property("visible").toBool());

    pointAt("viewerPrevious");
    WAIT_TRUE(tip("viewerPrevious"));
    key(Qt::Key_Left);
    WAIT_TRUE(vm->currentIndex() == 0);
    WAIT_TRUE(!tip("viewerPrevious"));

    // Away and back over a button that is there: its tooltip shows again.
    QTest::mouseMove(window.get(), QPoint(410, 340));
    pointAt("viewerNext");
    WAIT_TRUE(tip("viewerNext"));
}

TEST_F(ViewerPage, TheMenuAndTheInformationSheet) {
    QObject* viewer = open(gallery->state().mid(0, 3), 1);
    ASSERT_TRUE(waitImagesReady());
    click(item("viewerMenuButton"));
    waitOpened("viewerMenu");
    settle();
    EXPECT_NE(object("viewerMenuCopy"), nullptr);
    EXPECT_NE(object("viewerMenuSaveAs"), nullptr);
    EXPECT_NE(object("viewerMenuFileInfo"), nullptr);
    EXPECT_EQ(object("viewerMenuSaveToGallery"), nullptr);
    savePngs("image-viewer-menu");
    click(item("viewerMenuFileInfo"));
    QObject* sheet = waitOpened("imageInfoSheet");
    ASSERT_NE(sheet, nullptr);
    QQuickItem* name = item("infoFileName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString(), "shot-b.tar.png");
    // The name up to its extension's dot, the dots within it kept.
    EXPECT_EQ(name->property("selectedText").toString(), "shot-b.tar");
    ASSERT_NE(shownItem("infoSource"), nullptr);
    EXPECT_EQ(shownItem("infoSource")->property("text").toString(), "This Device");
    WAIT_TRUE(shownItem("infoSize")->property("text").toString().startsWith("1200x800 ("));
    savePngs("image-viewer-info");
    saveRtlPng("image-viewer-info");
    {
        // "Close" keeps its fill under the software renderer these views run on: inside its
        // rounded end the pixel differs from the sheet's just beside it.
        QQuickItem* close = item("infoClose");
        const QImage shot = window->grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        const QPointF fill = close->mapToScene({8, close->height() / 2});
        const QPointF sheetBeside = close->mapToScene({-16, close->height() / 2});
        const QColor a = shot.pixelColor((fill * dpr).toPoint());
        const QColor b = shot.pixelColor((sheetBeside * dpr).toPoint());
        EXPECT_GE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                      std::abs(a.blue() - b.blue()),
                  90)
            << a.name().toStdString() << " on " << b.name().toStdString();
    }
    click(item("infoClose"));
    WAIT_TRUE(object("imageInfoSheet") == nullptr);
    EXPECT_NE(viewer, nullptr);
    EXPECT_EQ(navigation().depth(), 1);
}

TEST_F(ViewerPage, ATrashedImageShowsItsDaysAndItsOwnButtons) {
    test::runTask(gallery->dispatch(
        UpdateGalleryItemsAction{[](auto&) { return true; }, DateTime::now().toUtc()}));
    QObject* viewer = open(gallery->state().mid(0, 2), 0);
    ASSERT_TRUE(waitImagesReady());
    EXPECT_TRUE(showing("viewerTrashBar"));
    EXPECT_FALSE(showing("viewerLiveBar"));
    EXPECT_EQ(item("viewerDaysLeft")->property("text").toString(),
              "30 days left until permanently deleted");
    EXPECT_EQ(model(viewer)->menuEntries().size(), 1);
    savePngs("image-viewer-trashed");
    saveRtlPng("image-viewer-trashed");
    // Its own bar and the days left fit in every locale and width.
    const QStringList cut = sweepLabels();
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

// The live viewer with its buttons shown, then its information sheet, in every locale at a
// phone's and a desktop's width: no label is cut. In Arabic the close control leads at the
// right, and the previous and next arrows change sides and turn.
TEST_F(ViewerPage, NoLabelIsCutInAnyLocaleAndArabicMirrorsTheBars) {
    QObject* viewer = open(gallery->state().mid(0, 3), 1);
    ImageViewerViewModel* vm = model(viewer);
    ASSERT_TRUE(waitImagesReady());
    hover();
    vm->setPointerInside(true);
    WAIT_TRUE(item("viewerNext")->opacity() == 1.0);
    QStringList cut = sweepLabels();

    test::runTask(localeSettings().setAppLocale(AppLocale::ar));
    settle();
    const qreal middle = window->width() / 2.0;
    EXPECT_GT(test::centreX(item("viewerClose")), middle);
    EXPECT_GT(test::centreX(item("viewerPrevious")), middle);
    EXPECT_LT(test::centreX(item("viewerNext")), middle);
    EXPECT_TRUE(test::iconMirrored(item("viewerPrevious")));
    EXPECT_TRUE(test::iconMirrored(item("viewerNext")));
    test::runTask(localeSettings().setAppLocale(AppLocale::en));
    settle();
    EXPECT_FALSE(test::iconMirrored(item("viewerNext")));

    click(item("viewerMenuButton"));
    waitOpened("viewerMenu");
    click(item("viewerMenuFileInfo"));
    ASSERT_NE(waitOpened("imageInfoSheet"), nullptr);
    WAIT_TRUE(shownItem("infoSize")->property("text").toString().startsWith("1200x800 ("));
    cut << sweepLabels();
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

TEST_F(ViewerPage, DoubleTapZoomsAndStopsPagingUntilItIsUndone) {
    QObject* viewer = open(gallery->state().mid(0, 3), 0);
    ImageViewerViewModel* vm = model(viewer);
    ASSERT_TRUE(waitImagesReady());
    const QPoint centre(410, 340);
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, centre);
    WAIT_TRUE(!vm->swipeEnabled());
    EXPECT_FALSE(vm->swipeToClose());
    EXPECT_FALSE(item("viewerPages")->property("interactive").toBool());
    savePngs("image-viewer-zoomed");
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, centre, 1000);
    WAIT_TRUE(vm->swipeEnabled());
    EXPECT_TRUE(item("viewerPages")->property("interactive").toBool());
}

TEST_F(ViewerPage, OpensAtOnceOnTheThumbnailThenShowsThePictureAtItsShownSize) {
    const auto cache = container.readShared<ImageCacheProvider>();
    const auto pictures = container.readShared<ViewerPicturesProvider>();
    // The grid showed the first image's thumbnail: it is in the cache.
    const GalleryItem first = gallery->state().first();
    QImage thumbnail(500, 333, QImage::Format_RGB32);
    thumbnail.fill(Qt::yellow);
    cache->insert(galleryImageCacheKey(first.id, first.version, 500), thumbnail);
    const qint64 before = cache->bytes();
    // The item of that name on the page on screen, when it shows (a neighbour's page may be
    // built beside it).
    const auto onPage = [&](const QString& name) -> QQuickItem* {
        for (QQuickItem* page : visualItems("viewerPage")) {
            if (!page->property("shown").toBool())
                continue;
            QList<QQuickItem*> found;
            collect(page, name, found);
            for (QQuickItem* item : found)
                if (item->isVisible())
                    return item;
        }
        return nullptr;
    };
    const auto ready = [&](const QString& name) {
        QQuickItem* item = onPage(name);
        return item && item->property("status").toInt() == 1;
    };

    QObject* viewer = nullptr;
    {
        // Every decoder of the viewer busy: the viewer still opens, on the thumbnail, with no
        // broken image.
        test::PoolHold hold(pictures->pool(), ViewerPictures::kThreads);
        viewer = open(gallery->state().mid(0, 3), 0);
        WAIT_TRUE(ready("viewerPlaceholder"));
        EXPECT_EQ(onPage("viewerBroken"), nullptr);
        savePngs("image-viewer-thumbnail");
    }
    ImageViewerViewModel* vm = model(viewer);
    WAIT_TRUE(ready("viewerImage"));
    EXPECT_EQ(onPage("viewerPlaceholder"), nullptr);
    // The window's box, not the file's 1200 x 800.
    const QSize box = vm->pictureBox();
    ASSERT_LT(box.width(), 1200);
    QQuickItem* image = onPage("viewerImage");
    const QSize shown(image->implicitWidth(), image->implicitHeight());
    EXPECT_EQ(shown, fittedPictureSize({1200, 800}, box));
    EXPECT_EQ(onPage("viewerFullImage"), nullptr);
    // A window resized meanwhile decodes for its new box, never the whole file on the way.
    window->resize(900, 700);
    WAIT_TRUE(vm->pictureBox() != box);
    WAIT_TRUE(ready("viewerImage") &&
              onPage("viewerImage")->implicitWidth() ==
                  fittedPictureSize({1200, 800}, vm->pictureBox()).width());
    const int viewerNumber =
        vm->pages()[0].toMap().value("source").toUrl().path().split('/').value(1).toInt();
    EXPECT_FALSE(cache->find(viewerPictureKey(viewerNumber, first.id, first.version, {})));

    // Zoomed past it, the file's own picture comes over it.
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, QPoint(410, 340));
    WAIT_TRUE(ready("viewerFullImage"));
    QQuickItem* full = onPage("viewerFullImage");
    EXPECT_EQ(QSize(full->implicitWidth(), full->implicitHeight()), QSize(1200, 800));
    EXPECT_GT(cache->bytes(), before);

    // Closed, its pictures leave the cache; the gallery's thumbnail stays.
    key(Qt::Key_Escape);
    WAIT_TRUE(object("imageViewer") == nullptr);
    WAIT_TRUE(cache->bytes() == before);
    EXPECT_TRUE(cache->find(galleryImageCacheKey(first.id, first.version, 500)));
}

TEST_F(ViewerPage, AViewOfNoSizeMakesPagesForTheFirstItemsOnly) {
    // A window never shown (a start hidden in the tray) lays its root out at no size; a viewer
    // opened there on a large gallery must not make a page, and decode a picture, for each item.
    window->hide();
    window->contentItem()->setSize({0, 0});
    for (QQuickItem* child : window->contentItem()->childItems())
        child->setSize({0, 0});
    settle();
    QList<GalleryItem> many;
    for (int i = 0; i < 60; ++i)
        many << gallery->state().value(i % 3);
    open(many);
    ASSERT_EQ(item("viewerPages")->width(), 0);
    EXPECT_LE(visualItems("viewerPage").size(), 3);
}

TEST_F(ViewerPage, ABrokenFileShowsTheBrokenImageAndTheBarsStay) {
    open({gallery->state().last()});
    WAIT_TRUE(shownItem("viewerBroken") != nullptr);
    EXPECT_TRUE(showing("viewerLiveBar"));
    savePngs("image-viewer-broken");
}

TEST_F(ViewerPage, EscapeClosesTheViewerOnly) {
    // A dialog route below the viewer stays open.
    auto* page = new QQuickItem();
    runDetached([](Navigator* n, QQuickItem* p) -> QCoro::Task<> { co_await n->pushPage(p); }(
                    &navigation(), page),
                "push", "ViewerTest");
    waitStackIdle();
    ASSERT_EQ(navigation().depth(), 1);
    open(gallery->state().mid(0, 2));
    ASSERT_EQ(navigation().depth(), 2);
    key(Qt::Key_Escape);
    WAIT_TRUE((navigation().depth()) == (1));
    settle();
    EXPECT_EQ(navigation().depth(), 1);
    WAIT_TRUE((object("imageViewer")) == (nullptr));
}

TEST_F(ViewerPage, TrashingTheOnlyImageClosesAndTheOpenerTellsIt) {
    open({gallery->state().first()});
    key(Qt::Key_Delete);
    WAIT_TRUE((navigation().depth()) == (0));
    WAIT_TRUE((notices().message()) == (QString("Moved to Trash")));
    EXPECT_FALSE(notices().hasAction());
    EXPECT_TRUE(gallery->state().first().whenDeleted.has_value());
}

} // namespace
