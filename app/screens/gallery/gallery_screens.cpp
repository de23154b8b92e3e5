/*
 * Builds the view model of a gallery page from the providers and gives the home page a factory for
 * such models. mountGalleryPage needs a root that already has its home page and stores a
 * GalleryPages there; create then makes one model per page. Selection changes go back from the
 * model to the home's model. The callbacks check the navigator, the notices and the home when they
 * are called, because these can be gone by then.
 */
#include "screens/gallery/gallery_screens.h"

#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/images/image_cache.h"
#include "foundation/providers/core_providers.h"
#include "foundation/utils/platform.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/store/gallery_notifier.h"
#include "gallery/store/gallery_paths.h"
#include "peer_link/sessions/receive/receive_session_services.h"
#include "screens/dialogs/dialogs.h"
#include "screens/gallery/gallery_page_view_model.h"
#include "screens/home/home_page_view_model.h"
#include "screens/home/home_tab.h"
#include "screens/navigation/screen_routes.h"
#include "screens/notices/notice_host.h"
#include "screens/root/app_root.h"
#include "screens/share/share_sheet.h"

#include <QQmlEngine>
#include <QQuickItem>

namespace gp {

// The model comes back without a parent, so the caller must give it an owner. Some callbacks keep
// plain references to the container, the gallery notifier and the tab notifier, which therefore
// have to outlive the model.
GalleryPageViewModel* createGalleryPageViewModel(ProviderContainer& c,
                                                 std::function<void(bool)> setSelecting,
                                                 QObject* page) {
    GalleryNotifier& gallery = c.read<GalleryProvider>();
    HomeTabNotifier& tabs = c.read<HomeTabProvider>();
    auto routes = c.readShared<ScreenRoutesProvider>();
    // Read once and copied into itemPath: a folder changed later would reach only models made
    // after the change.
    const QString folder = c.read<GalleryPersistenceProvider>().storageFolder();

    GalleryPageViewModel::Dependencies deps;
    deps.gallery = &gallery;
    deps.favorites = &c.read<FavoritesProvider>();
    deps.homeTab = &tabs;
    deps.galleryTabShown = [&tabs] { return tabs.state() == HomeTab::gallery; };
    deps.memory = c.readShared<GalleryFilterMemoryProvider>();
    deps.thisDeviceType = c.read<DeviceInfoProvider>().deviceType;
    deps.desktop = isDesktop();
    deps.itemPath = [folder](const GalleryItem& item) { return galleryItemPath(folder, item); };
    deps.confirm = [routes](QString title, QString message) -> QCoro::Task<std::optional<bool>> {
        const QPointer<Navigator> navigator = routes->navigator;
        if (!navigator)
            co_return std::nullopt;
        // After this await the coroutine touches none of the lambda's captures, so it does not
        // depend on the lambda outliving the open dialog. Code added below must use locals only.
        auto answered = showConfirmDialog(*navigator, std::move(title), std::move(message));
        co_return co_await std::move(answered);
    };
    deps.showInfo = [routes](QString text) {
        if (routes->notices)
            showInfoSnackBar(*routes->notices, text);
    };
    deps.showError = [routes](QString text) {
        if (routes->notices)
            showErrorSnackBar(*routes->notices, text);
    };
    deps.hideNotice = [routes] {
        if (routes->notices)
            routes->notices->close();
    };
    deps.openImageViewer = [&c](QList<GalleryItem> items, int index) {
        c.read<ReceiveScreensProvider>().openImageViewer(std::move(items), QString(), index);
    };
    deps.setGallerySelecting = std::move(setSelecting);
    deps.purgeOldTrash = [&gallery] {
        runDetached(gallery.purgeOldTrash(), QStringLiteral("Purging the trash failed"),
                    QStringLiteral("GalleryPage"));
    };
    deps.shareSheet = c.readShared<ShareSheetProvider>();
    deps.pictureOpaque = [cache = c.readShared<ImageCacheProvider>()](const GalleryItem& item,
                                                                      int width) {
        return galleryPictureOpaque(*cache, item, width);
    };
    // The engine as the page is made: the model goes after its page has begun to go.
    deps.prefetchPictures = [page = QPointer<QObject>(page),
                             made = QPointer<QQmlEngine>(page ? qmlEngine(page) : nullptr)](
                                const QList<GalleryItem>& items, int width) {
        // The engine kept at creation comes first; the page is asked again only when that is null,
        // for example when the page had no engine yet. With neither, or with another kind of
        // provider under the id, nothing is prefetched.
        QQmlEngine* engine = made ? made.data() : page ? qmlEngine(page) : nullptr;
        auto* provider = engine ? dynamic_cast<GalleryImageProvider*>(
                                      engine->imageProvider(QLatin1String(kGalleryImageProviderId)))
                                : nullptr;
        if (provider)
            provider->prefetch(items, width);
    };
    return new GalleryPageViewModel(std::move(deps));
}

GalleryPages::GalleryPages(ProviderContainer& container, QObject* home, QObject* parent)
    : QObject(parent), m_container(container), m_home(home) {}

QObject* GalleryPages::create(QObject* page) {
    const QPointer<QObject> home = m_home;
    GalleryPageViewModel* model = createGalleryPageViewModel(
        m_container,
        [home](bool selecting) {
            if (auto* homeModel = qobject_cast<HomePageViewModel*>(home.data()))
                homeModel->setGallerySelecting(selecting);
        },
        page);
    model->setParent(page);
    // The page deletes the model as its child; C++ ownership keeps the QML garbage collector from
    // claiming an object that an invokable method returned.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

void mountGalleryPage(ProviderContainer& container, AppRoot& root) {
    QQuickItem* home = root.rootItem()
                           ? root.rootItem()->findChild<QQuickItem*>(QStringLiteral("homePage"))
                           : nullptr;
    if (!home)
        return;
    // The home model is read from the page's property here, once, so the property must be set
    // before mounting. The page as parent deletes the factory.
    auto* pages = new GalleryPages(container, home->property("home").value<QObject*>(), home);
    home->setProperty("galleryPages", QVariant::fromValue<QObject*>(pages));
}

} // namespace gp
