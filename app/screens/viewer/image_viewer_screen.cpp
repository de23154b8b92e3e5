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
#include <QQuickItem>
#include <QThreadPool>
#include <QUrl>

namespace gp {

namespace {
constexpr const char* kViewerPage = "qrc:/qt/qml/Glanceport/App/screens/viewer/ImageViewerPage.qml";
constexpr const char* kInfoSheet = "qrc:/qt/qml/Glanceport/App/screens/viewer/ImageInfoSheet.qml";

// The item's picture at its own size (the viewer's pages ask for no other) decoded into the
// cache off the UI thread; `done` runs on the UI thread afterwards, whatever happened.
void decodeIntoCache(std::shared_ptr<ImageCache> cache, QString storageFolder, GalleryItem item,
                     std::function<void()> done = {}) {
    QString path;
    try {
        path = galleryItemPath(storageFolder, item);
    } catch (const AppError&) {
        if (done)
            done();
        return;
    }
    const QString key = galleryImageCacheKey(item.id, item.version, 0);
    QThreadPool::globalInstance()->start([cache, path, key, done = std::move(done)] {
        if (!cache->find(key)) {
            const DecodedImage decoded = decodeImageFile(path, 0);
            if (!decoded.image.isNull())
                cache->insert(key, decoded.image);
        }
        if (done)
            QMetaObject::invokeMethod(qApp, done, Qt::QueuedConnection);
    });
}

// Drops the item's pictures from the cache and decodes the file again, so the first page shows
// the file as it is now; a failure only leaves the page to decode it itself.
QCoro::Task<> refreshFirstImage(std::shared_ptr<ImageCache> cache, QString storageFolder,
                                GalleryItem item) {
    cache->removeWithPrefix(item.id + QLatin1Char('/'));
    SharedCompletion<> decoded;
    decodeIntoCache(std::move(cache), std::move(storageFolder), std::move(item),
                    [decoded]() mutable { decoded.complete(); });
    co_await decoded.wait();
}

// A coroutine of its own, so that nothing it needs lives in a lambda's captures.
QCoro::Task<ShareOutcome> shareFile(std::shared_ptr<ShareSheet> sheet, QString path,
                                    QRectF anchor, QPointer<Navigator> navigator) {
    QWindow* window = navigator && navigator->stack() ? navigator->stack()->window() : nullptr;
    const QStringList paths{path};
    auto shared = sheet->share(paths, anchor, window);
    co_return co_await std::move(shared);
}

bool darkTheme(Navigator& navigator) {
    const auto* theme = qobject_cast<RootViewModel*>(navigator.kit().theme());
    return theme && theme->dark();
}
} // namespace

ImageViewerServices imageViewerServices(ProviderContainer& container, Navigator& navigator) {
    ImageViewerServices s;
    ProviderContainer* c = &container;
    QPointer<Navigator> nav(&navigator);
    s.gallery = &container.read<GalleryProvider>();
    s.storageFolder = container.read<GalleryPersistenceProvider>().storageFolder();
    s.host = HostChannel(container.read<HostHandlesProvider>().messenger);
    s.desktop = isDesktop();
    s.phone = isCurrentPlatformIn({TargetPlatform::android, TargetPlatform::ios});
    s.dark = darkTheme(navigator);
    s.languageTag = localeLanguageTag(currentAppLocale());
    s.showSaveDialog = [nav](QString suggested) -> QCoro::Task<std::optional<QString>> {
        if (!nav)
            co_return std::nullopt;
        co_return co_await showSaveDialog(*nav, std::move(suggested));
    };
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
    s.precache = [cache, folder](GalleryItem item) {
        decodeIntoCache(cache, folder, std::move(item));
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
        delete model;
        throw;
    }
    model->setParent(sheet);
    model->loadSize(container.read<GalleryPersistenceProvider>().storageFolder());
    auto shown = navigator->showPopup(sheet);
    co_await std::move(shown);
}

QCoro::Task<> openImageViewer(ProviderContainer& container, QPointer<Navigator> navigator,
                              QPointer<NoticeHost> notices, ImageViewerArgs args) {
    if (!navigator)
        co_return;
    if (args.initialIndex >= 0 && args.initialIndex < args.items.size()) {
        const auto cache = container.readShared<ImageCacheProvider>();
        const QString folder = container.read<GalleryPersistenceProvider>().storageFolder();
        const GalleryItem first = args.items[args.initialIndex];
        co_await refreshFirstImage(cache, folder, first);
        if (!navigator)
            co_return;
    }
    // The pages show a cropped picture from memory until its file is written.
    installDecodedImageProvider(navigator->engine());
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
    model->setParent(popup);
    auto shown = navigator->showPopup(popup);
    const RouteResult result = co_await std::move(shown);
    if (result && result->typeId() == QMetaType::QString && notices)
        showInfoSnackBar(*notices, result->toString());
}

} // namespace gp
