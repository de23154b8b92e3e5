/*
 * Connects the image viewer to the running app. openImageViewer installs the picture sources on
 * the navigator's engine, builds the view model around the callbacks from imageViewerServices, and
 * waits until the popup route ends. The callbacks hold the navigator weakly, since it may go
 * before they are called. A popup becomes the parent of its view model once it has been created;
 * until then the opening code must delete the model itself. A closing text travels through the
 * close callback into the route result, and from there to the opener's notices.
 */
#include "screens/viewer/image_viewer_screen.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/host/host_handles.h"
#include "foundation/images/image_cache.h"
#include "foundation/i18n/app_locale.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/providers/core_providers.h"
#include "foundation/utils/platform.h"
#include "foundation/utils/system_opener.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/images/viewer_pictures.h"
#include "gallery/store/gallery_notifier.h"
#include "gallery/store/gallery_paths.h"
#include "gallery/viewer/viewer_texts.h"
#include "screens/crop/crop_screen.h"
#include "screens/dialogs/dialogs.h"
#include "screens/kit/view_kit.h"
#include "screens/navigation/navigator.h"
#include "screens/notices/notice_host.h"
#include "screens/root/root_view_model.h"
#include "screens/share/share_sheet.h"
#include "screens/viewer/decoded_image_provider.h"
#include "screens/viewer/image_info_view_model.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QUrl>

namespace gp {

namespace {
constexpr const char* kViewerPage = "qrc:/qt/qml/Glanceport/App/screens/viewer/ImageViewerPage.qml";
constexpr const char* kInfoSheet = "qrc:/qt/qml/Glanceport/App/screens/viewer/ImageInfoSheet.qml";

// A coroutine of its own, so that nothing it needs lives in a lambda's captures.
QCoro::Task<ShareOutcome> shareFile(std::shared_ptr<ShareSheet> sheet, QString path,
                                    QRectF anchor, QPointer<Navigator> navigator) {
    // Without a navigator or its stack the window is null, and the sheet is still asked.
    QWindow* window = navigator && navigator->stack() ? navigator->stack()->window() : nullptr;
    // The list lives in the coroutine's frame, so it stays valid until the sheet has answered.
    const QStringList paths{path};
    auto shared = sheet->share(paths, anchor, window);
    co_return co_await std::move(shared);
}

bool darkTheme(Navigator& navigator) {
    // A theme object of another type, or none, makes the cast null and counts as light.
    const auto* theme = qobject_cast<RootViewModel*>(navigator.kit().theme());
    return theme && theme->dark();
}
} // namespace

ImageViewerServices imageViewerServices(ProviderContainer& container, Navigator& navigator) {
    ImageViewerServices s;
    // The information callback keeps this plain pointer, so the container must outlive the
    // services returned here.
    ProviderContainer* c = &container;
    QPointer<Navigator> nav(&navigator);
    // An address without ownership. A running crop copies it and goes on after the viewer closes,
    // so the notifier has to outlive both.
    s.gallery = &container.read<GalleryProvider>();
    s.storageFolder = container.read<GalleryPersistenceProvider>().storageFolder();
    s.host = HostChannel(container.read<HostHandlesProvider>().messenger);
    s.desktop = isDesktop();
    s.phone = isCurrentPlatformIn({TargetPlatform::android, TargetPlatform::ios});
    // The theme and the language are read once here; a change made later does not reach these
    // values.
    s.dark = darkTheme(navigator);
    s.languageTag = localeLanguageTag(currentAppLocale());
    // A lambda's coroutine reads nav from the lambda itself, not from its own frame, so nav is
    // used only before the wait can suspend.
    s.showSaveDialog = [nav](QString suggested) -> QCoro::Task<std::optional<QString>> {
        if (!nav)
            co_return std::nullopt;
        co_return co_await showSaveDialog(*nav, std::move(suggested));
    };
    // No value means that the navigator has gone, which a caller can tell apart from a refusal.
    s.confirm = [nav](QString title, QString message) -> QCoro::Task<std::optional<bool>> {
        if (!nav)
            co_return std::nullopt;
        co_return co_await showConfirmDialog(*nav, std::move(title), std::move(message));
    };
    s.openFile = [](QString path) { return openWithSystem(std::move(path)); };
    auto shareSheet = container.readShared<ShareSheetProvider>();
    s.share = [shareSheet, nav](QString path, QRectF anchor) {
        return shareFile(shareSheet, std::move(path), anchor, nav);
    };
    auto cache = container.readShared<ImageCacheProvider>();
    const QString folder = s.storageFolder;
    auto pictures = container.readShared<ViewerPicturesProvider>();
    // Each viewer's pictures are its own: decoded from the files as they are when it opens
    // (a stale picture never shows), and gone from the cache when it closes.
    const int viewer = pictures->newViewer();
    s.pictures = viewer;
    // Pairs with newViewer above: the view model's destructor calls it once. The captured shared
    // pointer keeps the pictures alive until then.
    s.releasePictures = [pictures, viewer] { pictures->forgetViewer(viewer); };
    s.precache = [pictures, folder, viewer](GalleryItem item,
                                            QSize box) -> std::unique_ptr<PictureTicket> {
        if (box.isEmpty())
            return nullptr;
        QString path;
        // Decoding ahead is optional, so an item whose path cannot be built is skipped without a
        // notice. Exceptions other than AppError still reach the caller.
        try {
            path = galleryItemPath(folder, item);
        } catch (const AppError&) {
            return nullptr;
        }
        // The version and the box are part of the key, so a cropped item or a resized window asks
        // for a picture of its own.
        return pictures->request(viewerPictureKey(viewer, item.id, item.version, box), path, box,
                                 false, {});
    };
    // The thumbnail the gallery's grid asks for on this screen.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The ratio counts only above 1: 1.5 gives 750 pixels, while 0.8 still gives 500.
    const int thumbnailWidth = int(std::max<qreal>(1.0, ratio) * 500);
    s.cachedThumbnail = [cache, thumbnailWidth](const GalleryItem& item) -> std::optional<int> {
        // The width is part of the cache key, so a thumbnail cached at another width is not found.
        // The view model passes the width on to the page as placeholderWidth.
        if (cache->find(galleryImageCacheKey(item.id, item.version, thumbnailWidth)))
            return thumbnailWidth;
        return std::nullopt;
    };
    s.showImageInfo = [c, nav](GalleryItem item) {
        runDetached(showImageInfo(*c, nav, std::move(item)),
                    QStringLiteral("The file information could not be shown"),
                    QStringLiteral("ImageViewer"));
    };
    s.openCropper = [nav](QImage picture, QString tag) {
        return openCropOverlay(nav, std::move(picture), std::move(tag));
    };
    s.imageCache = cache;
    // Only a text is wrapped in a QVariant; openImageViewer looks for exactly that type when the
    // route ends.
    s.close = [nav](std::optional<QString> result) {
        if (!nav)
            return;
        if (result)
            nav->popRoute(QVariant(*result));
        else
            nav->popRoute();
    };
    return s;
}

// The container is a reference, so it is read only before the final wait; the item is a copy held
// in the coroutine's frame.
QCoro::Task<> showImageInfo(ProviderContainer& container, QPointer<Navigator> navigator,
                            GalleryItem item) {
    if (!navigator)
        co_return;
    const ImageInfoSource source =
        imageInfoSource(item, container.read<FavoritesProvider>().state(),
                        container.read<DeviceInfoProvider>().deviceType);
    auto* model = new ImageInfoViewModel(
        item, source, formatItemDateTime(item.timestamp, localeLanguageTag(currentAppLocale())),
        isDesktop());
    QObject* sheet = nullptr;
    try {
        sheet = navigator->createPopup(QUrl(QString::fromLatin1(kInfoSheet)),
                                       {{QStringLiteral("viewModel"),
                                         QVariant::fromValue<QObject*>(model)}});
    } catch (...) {
        // The sheet has not become the parent yet, so nothing else would delete the model.
        delete model;
        throw;
    }
    // From here the model is deleted together with the sheet.
    model->setParent(sheet);
    model->loadSize(container.read<GalleryPersistenceProvider>().storageFolder());
    auto shown = navigator->showPopup(sheet);
    co_await std::move(shown);
}

QCoro::Task<> openImageViewer(ProviderContainer& container, QPointer<Navigator> navigator,
                              QPointer<NoticeHost> notices, ImageViewerArgs args) {
    if (!navigator)
        co_return;
    // The viewer opens at once: its first page shows the gallery's thumbnail, when cached, while
    // its picture decodes at the size it is shown. Its pictures are its own (see the services),
    // so the page never shows an older content of the file; it shows the broken image only
    // once the file itself could not be decoded.
    installViewerImages(navigator->engine(), container);
    // The pages show a cropped picture from memory until its file is written.
    installDecodedImageProvider(navigator->engine());
    // Built after both providers are installed, so the page finds them when it asks for its first
    // picture. The navigator was tested above and nothing has waited since, so dereferencing it is
    // still valid.
    auto* model = new ImageViewerViewModel(std::move(args),
                                           imageViewerServices(container, *navigator));
    QObject* popup = nullptr;
    try {
        popup = navigator->createPopup(QUrl(QString::fromLatin1(kViewerPage)),
                                       {{QStringLiteral("viewModel"),
                                         QVariant::fromValue<QObject*>(model)}});
    } catch (...) {
        delete model;
        throw;
    }
    // Set before the popup is shown, so the model goes with it however it closes, and its
    // destructor then releases the viewer's pictures.
    model->setParent(popup);
    auto shown = navigator->showPopup(popup);
    const RouteResult result = co_await std::move(shown);
    // The notices are tested only after the wait, because their host may have gone while the
    // viewer was open. A close without a text fails the type test and shows nothing.
    if (result && result->typeId() == QMetaType::QString && notices)
        showInfoSnackBar(*notices, result->toString());
}

} // namespace gp
