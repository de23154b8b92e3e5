/*
 * Holds the home page's state and turns clicks, drops and start-up events into calls on its
 * dependencies. Entries of the drawer or panel become a NavigationStep that follow carries out;
 * tab changes all pass through selectHomeTab. The action button and the server entry are not
 * stored but computed from the tab, the selection, the zoom and the server, so whatever changes
 * one of these emits the matching signal. Work that can outlast the page (a restart, a drop, the
 * start-up) runs on copies of the dependencies with a weak pointer to the model.
 */
#include "screens/home/home_page_view_model.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "screens/gallery/gallery_drag.h"
#include "screens/home/drop_collector.h"
#include "texts/translations.h"

#include <QCoreApplication>

namespace gp {

namespace {

const QString kHomePageViewModelLogger = QStringLiteral("HomePage");

// Takes the dependencies by value, so a restart once confirmed goes on even if the page goes away;
// only the notices need the page.
QCoro::Task<> restartAfterConfirmation(QPointer<HomePageViewModel> page,
                                       HomePageViewModel::Dependencies deps) {
    const std::optional<bool> confirmed = co_await deps.confirmRestart();
    // Both an empty answer and false end here.
    if (confirmed != true)
        co_return;
    try {
        co_await deps.restartServer();
        if (page)
            deps.showInfo(currentTranslations()->serverNotices().serverRestarted());
        // Reached only when the restart did not throw; a scan that throws is shown as an error
        // too, after the success notice.
        co_await deps.quickScan();
    } catch (const std::exception& error) {
        if (page)
            deps.showError(errorText(error));
    }
}

// The page as the start-up sees it; it outlives the model without reaching it.
class StartupPage final : public HomePage {
public:
    StartupPage(HomePageViewModel* model, HomePageViewModel::Dependencies deps)
        : m_model(model), m_deps(std::move(deps)) {}

    // While the app closes the model can still exist, so the pointer alone does not prove that a
    // notice can be shown.
    bool isMounted() const override { return m_model && !QCoreApplication::closingDown(); }
    void selectCaptureTab() override {
        if (m_model)
            m_model->selectHomeTab(static_cast<int>(HomeTab::capture));
    }
    void selectGalleryTab() override {
        if (m_model)
            m_model->selectHomeTab(static_cast<int>(HomeTab::gallery));
    }
    void showErrorSnackBar(const QString& message) override {
        if (isMounted())
            m_deps.showError(message);
    }
    void showInfoSnackBar(const QString& message) override {
        if (isMounted())
            m_deps.showInfo(message);
    }
    void markStarted() override {
        if (m_model)
            m_model->setStartupDone();
    }
    std::weak_ptr<CaptureNotices> captureNotices() const override {
        return m_deps.captureNotices ? m_deps.captureNotices() : std::weak_ptr<CaptureNotices>();
    }

private:
    QPointer<HomePageViewModel> m_model;
    HomePageViewModel::Dependencies m_deps;
};

} // namespace

HomePageViewModel::HomePageViewModel(Dependencies deps, QObject* captureTab, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_captureTab(captureTab) {
    if (m_captureTab)
        m_captureTab->setParent(this);
    // Any change of the settings state counts as a possible zoom change, so the signal can come
    // with the zoom unchanged.
    if (m_deps.settings)
        connect(m_deps.settings, &NotifierBase::stateChanged, this,
                &HomePageViewModel::galleryZoomChanged);
    if (m_deps.server)
        connect(m_deps.server, &NotifierBase::stateChanged, this,
                &HomePageViewModel::serverDownChanged);
    // The zoom decides the gallery's button.
    connect(this, &HomePageViewModel::galleryZoomChanged, this,
            &HomePageViewModel::actionButtonChanged);
}

// A server that is not running counts as down only after the start-up, so no error entry shows
// while it is still being started.
bool HomePageViewModel::serverDown() const {
    return m_startupDone && !m_deps.serverRunning();
}

int HomePageViewModel::galleryZoom() const {
    return m_deps.galleryZoom();
}

// Empty text means no button: while gallery items are being selected, and on settings and about.
// The returned names are also what pressActionButton compares, so both must change together.
QString HomePageViewModel::actionButton() const {
    switch (m_currentTab) {
    case HomeTab::capture:
        return QStringLiteral("quickOptions");
    case HomeTab::gallery:
        if (m_gallerySelecting)
            return {};
        return galleryZoom() == 0 ? QStringLiteral("zoomIn") : QStringLiteral("zoomOut");
    case HomeTab::devices:
        return QStringLiteral("add");
    case HomeTab::settings:
    case HomeTab::about:
        break;
    }
    return {};
}

void HomePageViewModel::selectHomeTab(int index) {
    const std::optional<HomeTab> tab = homeTabAt(index);
    if (!tab)
        return;
    // Sent before the check below, so choosing the tab already shown still dispatches the action.
    if (m_deps.homeTab)
        m_deps.homeTab->dispatch(SelectHomeTabAction{*tab});
    if (*tab == m_currentTab)
        return;
    m_currentTab = *tab;
    emit currentTabChanged();
    emit actionButtonChanged();
}

void HomePageViewModel::chooseDrawerEntry(int index) {
    if (const auto step = navigationStep(NavigationForm::drawer, index))
        follow(*step);
}

void HomePageViewModel::choosePanelEntry(int index) {
    if (const auto step = navigationStep(NavigationForm::panel, index))
        follow(*step);
}

void HomePageViewModel::follow(const NavigationStep& step) {
    switch (step.kind) {
    case NavigationStep::Kind::selectTab:
        selectHomeTab(static_cast<int>(step.tab));
        break;
    case NavigationStep::Kind::pushSettings:
        m_deps.pushSettings();
        break;
    case NavigationStep::Kind::pushAbout:
        m_deps.pushAbout(appIconPath(m_deps.devicePixelRatio()));
        break;
    case NavigationStep::Kind::confirmServerRestart:
        confirmServerRestart();
        break;
    }
}

// Going compact on settings (index 3) moves to capture, while devices (index 2) stays.
void HomePageViewModel::settleLayout(bool compact) {
    if (compact && needsCompactFallback(m_currentTab))
        selectHomeTab(static_cast<int>(HomeTab::capture));
}

void HomePageViewModel::pressActionButton() {
    const QString button = actionButton();
    if (button == QLatin1String("quickOptions")) {
        m_deps.openQuickOptions();
    } else if (button == QLatin1String("add")) {
        m_deps.addDevice();
    } else if (!button.isEmpty()) {
        // Stores 1 when the zoom is 0, and 0 for any other value. Nothing is emitted here: the
        // button follows when the settings notifier reports a new state.
        runDetached(m_deps.setGalleryZoom(galleryZoom() == 0 ? 1 : 0),
                    QStringLiteral("Storing the gallery zoom failed"), kHomePageViewModelLogger);
    }
}

void HomePageViewModel::setGallerySelecting(bool selecting) {
    if (selecting == m_gallerySelecting)
        return;
    m_gallerySelecting = selecting;
    emit gallerySelectingChanged();
    emit actionButtonChanged();
}

void HomePageViewModel::confirmServerRestart() {
    runDetached(restartAfterConfirmation(QPointer(this), m_deps),
                QStringLiteral("Restarting the server failed"), kHomePageViewModelLogger);
}

void HomePageViewModel::setDraggingOver(bool over) {
    if (over == m_draggingOver)
        return;
    m_draggingOver = over;
    emit draggingOverChanged();
}

bool HomePageViewModel::acceptsDrag(bool startedHere, const QStringList& formats) const {
    return !startedHere && !formats.contains(QString::fromLatin1(kGalleryItemsMimeType));
}

void HomePageViewModel::dropData(const QVariantMap& dataByFormat) {
    collectDrop(dropItemsOf(dataByFormat));
}

QStringList HomePageViewModel::fileUriFormats() const {
    return dropFileUriFormats();
}

void HomePageViewModel::collectDrop(std::vector<std::shared_ptr<DropItemReader>> items) {
    setDraggingOver(false);
    // The import starts even when the page is gone by the time the items have answered, because it
    // needs only the copied dependencies; the error notice needs a living page.
    DropCollector::collect(
        std::move(items), m_deps.timers, [page = QPointer(this), deps = m_deps](QStringList read) {
            if (!read.isEmpty()) {
                runDetached(deps.importDroppedPaths(std::move(read)),
                            QStringLiteral("Adding dropped files failed"),
                            kHomePageViewModelLogger);
            } else if (page) {
                deps.showError(currentTranslations()->notices().failedToAddImages());
            }
        });
}

void HomePageViewModel::afterFirstFrame(const HomeStarter& start) {
    start(std::make_shared<StartupPage>(this, m_deps));
}

// The flag goes up once and never back. serverDown depends on it, so that property's signal is
// emitted here too.
void HomePageViewModel::setStartupDone() {
    if (m_startupDone)
        return;
    m_startupDone = true;
    emit serverDownChanged();
}

} // namespace gp
