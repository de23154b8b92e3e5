// The crop overlay on the real root, opened from the viewer's "Edit": driven by object names,
// with PNGs of its three aspect modes in light, dark and right to left; Escape ends the overlay
// only, and "Done" writes the crop and shows the viewer again.

#include "foundation/devices/favorites_provider.h"
#include "foundation/host/host_handles.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/images/image_cache.h"
#include "foundation/providers/core_providers.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/store/gallery_notifier.h"
#include "screens/crop/crop_view_model.h"
#include "screens/share/share_sheet.h"
#include "screens/viewer/image_viewer_screen.h"
#include "support/fake_messenger.h"
#include "support/fake_share_sheet.h"
#include "support/memory_stores.h"
#include "support/root_fixture.h"

#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>

using namespace gp;

// Runs the event loop until the condition holds, for at most five seconds. ASSERT_TRUE returns
// from the enclosing function on failure, so this fits only in functions that return void, such as
// test bodies.
#define WAIT_TRUE(condition)                                                                       \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << #condition

namespace {

// Builds the gallery with one known image on disk before the root starts. The tests then drive the
// interface through object names and compare it with the view model, the gallery state and the
// file.
class CropOverlayView : public test::RootFixture {
protected:
    void SetUp() override {
        // QImage::save does not create folders, so the storage folder has to exist first.
        QDir().mkpath(storage);
        // The size is 3:2, and the tests lean on it: the original aspect is 1.5 and the largest
        // square is 800 × 800.
        QImage image(1200, 800, QImage::Format_RGB32);
        image.fill(QColor(0x1565C0));
        QPainter painter(&image);
        painter.setPen(QPen(Qt::white, 24));
        painter.drawEllipse(QRect(400, 200, 400, 400));
        painter.fillRect(QRect(0, 0, 300, 200), QColor(0xF9A825));
        // Painting has to end before the image is saved, while the painter is no longer active on
        // it.
        painter.end();
        ASSERT_TRUE(image.save(storage + "/shot.png"));
        // The file name ties this item to the picture saved above. The id comes back later as the
        // crop model's tag and inside the viewer's image source.
        GalleryItem item;
        item.id = "shot";
        item.fileName = "shot.png";
        item.timestamp = *DateTime::parseIso("2024-05-01T09:30:00.000Z");
        // The overrides and the gallery item are in place before start(), so the root finds them
        // from its first read.
        container.override<GalleryPersistenceProvider>(persistence);
        container.override<GalleryProvider>(gallery);
        auto handles = std::make_shared<HostHandles>();
        // A plain pointer to a member: the fixture keeps ownership of the messenger.
        handles->messenger = &messenger;
        container.override<HostHandlesProvider>(handles);
        container.override<FavoritesProvider>(std::make_shared<FavoritesNotifier>(
            std::make_shared<test::MemoryFavoritesStore>()));
        container.override<DeviceInfoProvider>(std::make_shared<DeviceInfo>());
        container.override<ShareSheetProvider>(std::make_shared<test::FakeShareSheet>());
        test::runTask(gallery->dispatch(AddGalleryItemAction{item}));
        start();
        root->engine()->addImageProvider(
            QString::fromLatin1(kGalleryImageProviderId),
            new GalleryImageProvider(container.readShared<ImageCacheProvider>(), *gallery,
                                     storage, 1));
    }

    // Runs even when a test stopped at a failed assertion, so a test that ended in another
    // language still leaves English behind.
    void TearDown() override {
        test::runTask(localeSettings().setAppLocale(AppLocale::en));
        RootFixture::TearDown();
    }

    // Opens the viewer on the image, then the overlay from its "Edit" button.
    CropViewModel* openOverlay() {
        // A second call in the same test finds the viewer still open and only presses "Edit"
        // again.
        if (!object("imageViewer")) {
            ImageViewerArgs args;
            args.items = gallery->state();
            // The task is not awaited here; the test goes on once the viewer can be found.
            runDetached(openImageViewer(container, &navigation(), &notices(), std::move(args)),
                        "open", "CropTest");
            waitOpened("imageViewer");
            settle();
        }
        click(item("viewerEdit"));
        QObject* overlay = waitOpened("cropOverlay");
        // Returns null when the overlay does not appear, so callers must check the result before
        // they use the model.
        if (!overlay)
            return nullptr;
        // The item is looked up again on each poll, since it may not exist yet at the first one.
        // The check is an EXPECT because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return item("cropImage") && item("cropImage")->property("status").toInt() == 1; },
            5000));
        settle();
        return qobject_cast<CropViewModel*>(overlay->property("viewModel").value<QObject*>());
    }

    // Repeaters' items have no QObject parent: they are found through the visual tree.
    static QQuickItem* find(QQuickItem* at, const QString& name) {
        // Depth first, the item itself before its children, so the first match wins if a name
        // occurs twice.
        if (at->objectName() == name)
            return at;
        for (QQuickItem* child : at->childItems())
            if (QQuickItem* found = find(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* visual(const QString& name) { return find(window->contentItem(), name); }

    // Accessible is an attached property, so its name can be resolved only with the item's QML
    // context. A missing item gives an empty string, which fails the comparison with a readable
    // message instead of a crash.
    QString accessibleName(const char* name) {
        QQuickItem* found = visual(name);
        if (!found)
            return QString();
        return QQmlProperty::read(found, "Accessible.name", qmlContext(found)).toString();
    }

    // Arabic turns the layout right to left for one picture. English is restored before returning,
    // so the steps that follow run in the usual layout.
    void saveRtlPng(const QString& name) {
        test::runTask(localeSettings().setAppLocale(AppLocale::ar));
        settle();
        const QString path = test::buildDir() + "/test-output/" + name + "-rtl.png";
        // A non-fatal check: even when saving fails, the lines below still put the language back.
        EXPECT_TRUE(window->grabWindow().save(path)) << path.toStdString();
        test::runTask(localeSettings().setAppLocale(AppLocale::en));
        settle();
    }

    ProviderContainer container;
    QTemporaryDir dir;
    // Built from dir, and in turn used by persistence, which gallery refers to, so these members
    // must stay in this order.
    QString storage = dir.path() + "/storage";
    std::shared_ptr<test::MemoryGalleryPersistence> persistence =
        std::make_shared<test::MemoryGalleryPersistence>(storage);
    std::shared_ptr<GalleryNotifier> gallery = std::make_shared<GalleryNotifier>(*persistence);
    test::FakeMessenger messenger;
};

// The overlay's bar and mode labels in every locale at a phone's and a desktop's width: no
// label is cut.
TEST_F(CropOverlayView, NoLabelIsCutInAnyLocale) {
    ASSERT_NE(openOverlay(), nullptr);
    // Each entry describes a label that is cut, so an empty list is a pass and the failure prints
    // one entry per line.
    const QStringList cut = sweepLabels();
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

TEST_F(CropOverlayView, ItsModesHandlesAndNames) {
    CropViewModel* model = openOverlay();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->tag(), "shot");
    // The overlay starts with the whole image selected.
    EXPECT_EQ(model->pixelRect(), QRect(0, 0, 1200, 800));
    const struct {
        const char* objectName;
        const char* name;
    } named[] = {{"cropCancel", "Cancel"},
                 {"cropFreeform", "FREEFORM"},
                 {"cropSquare", "SQUARE"},
                 {"cropOriginal", "ORIGINAL"},
                 {"cropReset", "RESET"},
                 {"cropDone", "Done"},
                 {"cropArea", "Crop area"},
                 {"cropHandleTopLeft", "Top left corner"},
                 {"cropHandleTop", "Top edge"},
                 {"cropHandleRight", "Right edge"},
                 {"cropHandleBottomRight", "Bottom right corner"},
                 {"cropHandleBottomLeft", "Bottom left corner"}};
    // Non-fatal checks, so one wrong name does not hide the others.
    for (const auto& n : named)
        EXPECT_EQ(accessibleName(n.objectName), QString::fromUtf8(n.name)) << n.objectName;

    // Freeform: the bottom right corner dragged in on screen.
    QQuickItem* corner = visual("cropHandleBottomRight");
    ASSERT_NE(corner, nullptr);
    // The drag starts from a point in the scene, so the middle of the handle is converted from the
    // item's own coordinates.
    const QPoint from =
        corner->mapToScene({corner->width() / 2, corner->height() / 2}).toPoint();
    // The offset is in screen units, and how many image pixels it covers depends on the scale. The
    // checks below therefore ask only that both sides shrank.
    drag(from, QPoint(-200, -100));
    settle();
    const QRect free = model->pixelRect();
    EXPECT_EQ(free.topLeft(), QPoint(0, 0));
    EXPECT_LT(free.width(), 1200);
    EXPECT_LT(free.height(), 800);
    // For the full image both products are 2400. A drag twice as wide as it is high can't keep
    // 3:2, so equality would mean the ratio was still locked.
    EXPECT_NE(free.width() * 2, free.height() * 3) << "no longer the image's own ratio";
    savePngs("crop-overlay-freeform");
    saveRtlPng("crop-overlay-freeform");

    click(item("cropSquare"));
    settle();
    EXPECT_EQ(model->aspect(), int(CropAspect::square));
    // Compared on the fractional rectangle, with a tolerance, since rounding to pixels comes
    // later.
    EXPECT_NEAR(model->cropRect().width(), model->cropRect().height(), 1e-6);
    savePngs("crop-overlay-square");
    saveRtlPng("crop-overlay-square");

    // Reset comes first because an aspect is fitted inside the current rectangle. From the square,
    // "Original" would give a smaller area than the whole image.
    click(item("cropReset"));
    click(item("cropOriginal"));
    settle();
    EXPECT_EQ(model->aspect(), int(CropAspect::original));
    EXPECT_EQ(model->pixelRect(), QRect(0, 0, 1200, 800));
    // The top left corner dragged in keeps 3:2.
    QQuickItem* topLeft = visual("cropHandleTopLeft");
    ASSERT_NE(topLeft, nullptr);
    drag(topLeft->mapToScene({topLeft->width() / 2, topLeft->height() / 2}).toPoint(),
         QPoint(120, 40));
    settle();
    EXPECT_NEAR(model->cropRect().width() / model->cropRect().height(), 1.5, 1e-6);
    // The ratio alone would also hold if the drag had done nothing; the smaller width shows that
    // it took effect.
    EXPECT_LT(model->cropRect().width(), 1200);
    savePngs("crop-overlay-original");
    saveRtlPng("crop-overlay-original");
}

TEST_F(CropOverlayView, EscapeEndsTheOverlayOnlyAndDoneWritesTheCrop) {
    CropViewModel* model = openOverlay();
    ASSERT_NE(model, nullptr);
    // The viewer and the overlay are two levels; after Escape just the viewer's is left.
    ASSERT_EQ(navigation().depth(), 2);
    key(Qt::Key_Escape);
    WAIT_TRUE(object("cropOverlay") == nullptr);
    settle();
    EXPECT_EQ(navigation().depth(), 1) << "the viewer stays";
    // The version counts saved changes, so 0 means that cancelling wrote nothing.
    EXPECT_EQ(gallery->state().first().version, 0);

    // The earlier pointer belonged to the overlay that was closed, so the model has to be fetched
    // again.
    model = openOverlay();
    ASSERT_NE(model, nullptr);
    click(item("cropSquare"));
    click(item("cropDone"));
    // Saving goes on after the click returns. The new version is awaited first, so the file read
    // below is already the cropped one.
    WAIT_TRUE(gallery->state().first().version == 1);
    WAIT_TRUE(object("cropOverlay") == nullptr);
    EXPECT_EQ(navigation().depth(), 1);
    const QImage written(storage + "/shot.png");
    // The crop replaces the file under its old name. The square fitted into 1200 × 800 has the
    // image's height as its side.
    EXPECT_EQ(written.size(), QSize(800, 800));
    // The viewer's page follows the new version once the spinner has gone.
    auto* viewer = qobject_cast<ImageViewerViewModel*>(
        object("imageViewer")->property("viewModel").value<QObject*>());
    ASSERT_NE(viewer, nullptr);
    WAIT_TRUE(!viewer->busy());
    // The source ends in the item's id and version. A new version gives a new address, so a
    // picture cached under the old one is not shown again.
    const QString source = viewer->pages()[0].toMap().value("source").toUrl().toString();
    EXPECT_TRUE(source.startsWith("image://viewer/") && source.endsWith("/shot/1"))
        << source.toStdString();
}

} // namespace
