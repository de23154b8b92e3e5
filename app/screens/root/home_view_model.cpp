/*
 * Keeps the interim home's chosen tab and opens the capture options sheet over the root's
 * navigator. mountHome creates the model as a child of the placeholder item and passes it to QML
 * as the "home" property.
 */
#include "screens/root/home_view_model.h"

#include "foundation/async.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/capture/capture_options_view_model.h"
#include "screens/capture/capture_tab_view_model.h"
#include "screens/navigation/navigator.h"
#include "screens/root/app_root.h"

namespace gp {

namespace {

QCoro::Task<> showSheet(QPointer<Navigator> navigator, QObject* sheet) {
    if (!navigator)
        co_return;
    co_await navigator->showPopup(sheet);
}

} // namespace

HomeViewModel::HomeViewModel(ProviderContainer& container, AppRoot& root,
                             CaptureTabViewModel* captureTab, QObject* parent)
    : QObject(parent), m_container(container), m_root(&root), m_captureTab(captureTab) {
    m_captureTab->setParent(this);
}

QObject* HomeViewModel::captureTab() const {
    return m_captureTab;
}

void HomeViewModel::showTab(const QString& tab) {
    // Anything other than "devices" selects capture: showTab("other") while on devices switches to
    // "capture", and on capture it emits nothing.
    const QString next = tab == QLatin1String("devices") ? tab : QStringLiteral("capture");
    if (next == m_currentTab)
        return;
    m_currentTab = next;
    emit currentTabChanged();
}

void HomeViewModel::openQuickOptions() {
    if (!m_root || !m_root->navigation())
        return;
    Navigator* navigator = m_root->navigation();
    // The model has no parent until the sheet exists, so it is deleted by hand if creating the
    // popup throws. Afterwards the sheet owns it and both go together.
    auto* model = new CaptureOptionsViewModel(m_container.read<SettingsProvider>());
    QObject* sheet = nullptr;
    try {
        sheet = navigator->createPopup(
            QUrl(QStringLiteral(
                "qrc:/qt/qml/Glanceport/App/screens/capture/CaptureOptionsSheet.qml")),
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model)}});
    } catch (...) {
        delete model;
        throw;
    }
    model->setParent(sheet);
    runDetached(showSheet(navigator, sheet), QStringLiteral("The capture options"),
                QStringLiteral("HomePage"));
}

// Does nothing when the root view is not loaded or has no item named "homePlaceholder".
void mountHome(ProviderContainer& container, AppRoot& root) {
    QQuickItem* home =
        root.rootItem() ? root.rootItem()->findChild<QQuickItem*>(QStringLiteral("homePlaceholder"))
                        : nullptr;
    if (!home)
        return;
    auto* model = new HomeViewModel(container, root, createCaptureTabViewModel(container), home);
    home->setProperty("home", QVariant::fromValue<QObject*>(model));
}

} // namespace gp
