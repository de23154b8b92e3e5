/*
 * Carries out the peer link's requests for sheets, notices and the image viewer on the running
 * root. mountRootScreens registers one shared object under four roles in the navigator registry,
 * and its methods reach the root through a weak pointer. When the root is destroyed the
 * registration is withdrawn, unless another root has replaced it.
 */
#include "screens/root/root_screens.h"

#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "screens/dialogs/dialogs.h"
#include "screens/navigation/navigator.h"
#include "screens/navigation/screen_routes.h"
#include "screens/notices/notice_host.h"
#include "screens/root/app_root.h"
#include "screens/viewer/image_viewer_screen.h"
#include "texts/translations.h"

namespace gp {

RootScreens::RootScreens(ProviderContainer& container, AppRoot& root)
    : m_container(container), m_root(&root) {}

// False before the root has a navigator and again after the root is destroyed, when the QPointer
// reads null. The other methods test this before they dereference m_root.
bool RootScreens::isRootMounted() const {
    return m_root && m_root->navigation();
}

// Texts are taken by value so that they live in the coroutine's frame. Without a mounted root the
// answer is nullopt, meaning that nobody was asked.
QCoro::Task<std::optional<bool>> RootScreens::showConfirmSheet(QString title, QString message,
                                                               QString confirmText,
                                                               bool destructive) {
    if (!isRootMounted())
        co_return std::nullopt;
    auto answer = gp::showConfirmSheet(*m_root->navigation(), std::move(title), std::move(message),
                                       std::move(confirmText), destructive);
    co_return co_await std::move(answer);
}

void RootScreens::showInfoNotice(const QString& message) {
    if (isRootMounted())
        gp::showInfoSnackBar(*m_root->notices(), message);
}

void RootScreens::showErrorNotice(const QString& message) {
    if (isRootMounted())
        gp::showErrorSnackBar(*m_root->notices(), message);
}

void RootScreens::popToFirstRoute() {
    if (isRootMounted())
        m_root->navigation()->popToFirstRoute();
}

void RootScreens::openImageViewer(QList<GalleryItem> items, QString sourceId, int initialIndex) {
    if (!isRootMounted())
        return;
    ImageViewerArgs args;
    args.items = std::move(items);
    // An empty id leaves args.sourceId at its default instead of storing an empty string.
    if (!sourceId.isEmpty())
        args.sourceId = std::move(sourceId);
    args.initialIndex = initialIndex;
    // Detached because the caller does not wait for the viewer; the two texts name the failure and
    // the logger.
    runDetached(
        gp::openImageViewer(m_container, m_root->navigation(), m_root->notices(), std::move(args)),
        QStringLiteral("The image viewer could not be opened"), QStringLiteral("ReceiveScreens"));
}

void RootScreens::showInfoSnackBar(QString text, QString actionLabel,
                                   std::function<void()> action) {
    if (isRootMounted())
        gp::showInfoSnackBar(*m_root->notices(), text,
                             NoticeAction{std::move(actionLabel), std::move(action)});
}

void RootScreens::showErrorSnackBar(const QString& message) {
    showErrorNotice(message);
}

void RootScreens::showCapturePermissionMissing(std::function<void()> openSettings) {
    if (!isRootMounted())
        return;
    const auto texts = currentTranslations();
    gp::showErrorSnackBar(*m_root->notices(), texts->captureErrors().noCapturePermission(),
                          NoticeAction{texts->navigation().settings(), std::move(openSettings)});
}

// Needs a started root: the routes stored below copy its navigator and notice host as they are at
// this moment.
void mountRootScreens(ProviderContainer& container, AppRoot& root) {
    auto screens = std::make_shared<RootScreens>(container, root);
    const auto registry = container.readShared<RootNavigatorProvider>();
    registry->mountPeerRequestUi(screens);
    registry->mountReceiveScreens(screens);
    registry->mountErrorNotice(screens);
    registry->mountCaptureNotices(screens);
    ScreenRoutes& routes = container.read<ScreenRoutesProvider>();
    // Assigns through the reference, which replaces the value held by the provider.
    routes = ScreenRoutes{root.navigation(), root.notices()};
    // The weak pointer keeps this connection from prolonging the screens' life. If root B mounts
    // before root A is destroyed, errorNotice() returns B's object, the comparison fails and B
    // stays mounted.
    QObject::connect(&root, &QObject::destroyed, [registry, weak = std::weak_ptr(screens)] {
        // Only what this root mounted: a newer root may have mounted its own meanwhile.
        if (const auto mine = weak.lock(); mine && registry->errorNotice().get() == mine.get())
            registry->unmount();
    });
}

} // namespace gp
