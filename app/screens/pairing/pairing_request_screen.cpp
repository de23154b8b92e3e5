/*
 * Shows the approval page on the root's navigation and turns its closing into an answer. push()
 * builds the view model and the page, pushes the page and waits until its route ends, then answers
 * false. dismiss() closes that route from outside, which lets the waiting push() go on.
 */
#include "screens/pairing/pairing_request_screen.h"

#include "foundation/app_error.h"
#include "screens/kit/view_kit.h"
#include "screens/navigation/navigator.h"
#include "screens/notices/notice_host.h"
#include "screens/pairing/pairing_request_view_model.h"
#include "screens/root/app_root.h"

#include <QQmlComponent>

namespace gp {

namespace {

constexpr const char* kPageUrl =
    "qrc:/qt/qml/Glanceport/App/screens/pairing/PairingRequestPage.qml";

// On success the root owns the page and the page owns the model. After a throw the model still
// belongs to the caller, because its parent is set last.
QQuickItem* createPage(AppRoot& root, PairingRequestViewModel* model) {
    QQmlComponent component(root.engine(), QUrl(QString::fromLatin1(kPageUrl)));
    if (!component.isReady())
        throw AppError(QStringLiteral("The pairing page could not be loaded: ") +
                       component.errorString());
    auto* page = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model)},
         {QStringLiteral("kit"), QVariant::fromValue<QObject*>(root.kit())}}));
    if (!page)
        throw AppError(QStringLiteral("The pairing page could not be created: ") +
                       component.errorString());
    page->setParent(&root);
    model->setParent(page);
    return page;
}

} // namespace

PairingRequestScreen::PairingRequestScreen(ProviderContainer& container, AppRoot& root)
    : m_container(container), m_root(&root) {}

QCoro::Task<> PairingRequestScreen::push(FavoriteDevice candidate) {
    // Held by the coroutine itself: the code after the wait uses this pointer and no member, so it
    // does not need the screen to be alive by then.
    ProviderContainer* container = &m_container;
    // Without a root no page shows; the request waits for its time limit.
    if (!m_root || !m_root->navigation())
        co_return;
    {
        // The approval may still report after its page has gone, so the notices hold this guarded
        // pointer and do nothing once the root has ended.
        QPointer<AppRoot> root = m_root;
        PairingRequestViewModel::Notices notices;
        notices.showInfo = [root](QString text) {
            if (root && root->notices())
                showInfoSnackBar(*root->notices(), text);
        };
        notices.showError = [root](QString text) {
            if (root && root->notices())
                showErrorSnackBar(*root->notices(), text);
        };
        auto* model = new PairingRequestViewModel(*container, root->navigation(),
                                                  std::move(candidate), std::move(notices));
        QQuickItem* page = nullptr;
        try {
            page = createPage(*root, model);
        } catch (...) {
            delete model;
            // With no page there is nobody to answer, so the request gets its false now, before
            // the error goes on to the caller.
            answerPairingRequest(*container, false);
            throw;
        }
        m_page = page;
        auto shown = root->navigation()->pushPage(page, PageTransition::fade);
        co_await std::move(shown);
    }
    // Back, Escape, the root's end, or after Approve and Decline (then it is dropped).
    answerPairingRequest(*container, false);
}

void PairingRequestScreen::dismiss() {
    // m_page turns null when the page is destroyed, so a late dismiss does nothing.
    if (m_root && m_root->navigation() && m_page)
        m_root->navigation()->closeRoute(m_page);
}

void mountPairingRequestPage(ProviderContainer& container, AppRoot& root) {
    container.read<RootNavigatorProvider>().mountPairingPage(
        std::make_shared<PairingRequestScreen>(container, root));
}

} // namespace gp
