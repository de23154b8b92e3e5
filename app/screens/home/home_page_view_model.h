#pragma once
// The home page's state: which tab shows, whether the server's error entry shows, the tab's
// action button, and what the navigation controls do. Everything it changes or opens comes in
// through its dependencies, so it never reads the provider container.

#include "foundation/providers/notifier.h"
#include "foundation/timing/one_shot_timer.h"
#include "screens/home/home_navigation.h"
#include "screens/home/home_start_page.h"
#include "screens/home/home_tab.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace gp {

class DropItemReader;

class HomePageViewModel : public QObject {
    Q_OBJECT
    // The page index of the shown tab (HomeTab order).
    Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged FINAL)
    Q_PROPERTY(int bottomBarIndex READ bottomBarIndex NOTIFY currentTabChanged FINAL)
    // The start-up has ended and the server is not running.
    Q_PROPERTY(bool serverDown READ serverDown NOTIFY serverDownChanged FINAL)
    Q_PROPERTY(int galleryZoom READ galleryZoom NOTIFY galleryZoomChanged FINAL)
    Q_PROPERTY(bool gallerySelecting READ gallerySelecting NOTIFY gallerySelectingChanged FINAL)
    // The shown tab's action button: "quickOptions", "zoomIn", "zoomOut", "add", or "" for none.
    Q_PROPERTY(QString actionButton READ actionButton NOTIFY actionButtonChanged FINAL)
    Q_PROPERTY(QObject* captureTab READ captureTab CONSTANT FINAL)
    // Files from elsewhere are dragged over the window.
    Q_PROPERTY(bool draggingOver READ draggingOver NOTIFY draggingOverChanged FINAL)
    // The formats a drop's file URIs are read in.
    Q_PROPERTY(QStringList fileUriFormats READ fileUriFormats CONSTANT FINAL)

public:
    struct Dependencies {
        HomeTabNotifier* homeTab = nullptr;
        // Told when the gallery zoom or the server may have changed.
        NotifierBase* settings = nullptr;
        NotifierBase* server = nullptr;
        std::function<int()> galleryZoom;
        std::function<QCoro::Task<>(int)> setGalleryZoom;
        std::function<bool()> serverRunning;
        std::function<void()> openQuickOptions;
        std::function<void()> addDevice;
        std::function<void()> pushSettings;
        // Given the app icon that suits the screen.
        std::function<void(QString iconPath)> pushAbout;
        std::function<double()> devicePixelRatio;
        // The "Server Error" sheet: true when its button was chosen.
        std::function<QCoro::Task<std::optional<bool>>()> confirmRestart;
        std::function<QCoro::Task<>()> restartServer;
        std::function<QCoro::Task<>()> quickScan;
        std::function<void(QString)> showInfo;
        std::function<void(QString)> showError;
        // Adds the dropped files to the gallery, with its own notice.
        std::function<QCoro::Task<>(QStringList uris)> importDroppedPaths;
        // Where the capture check of the start-up shows its notice.
        std::function<std::weak_ptr<CaptureNotices>()> captureNotices;
        // The time limit of each dropped item.
        TimerFactory timers = systemTimerFactory();
    };

    // `captureTab` becomes this model's child.
    HomePageViewModel(Dependencies deps, QObject* captureTab = nullptr, QObject* parent = nullptr);

    int currentTab() const { return static_cast<int>(m_currentTab); }
    int bottomBarIndex() const { return gp::bottomBarIndex(m_currentTab); }
    bool serverDown() const;
    int galleryZoom() const;
    bool gallerySelecting() const { return m_gallerySelecting; }
    QString actionButton() const;
    QObject* captureTab() const { return m_captureTab; }
    bool draggingOver() const { return m_draggingOver; }
    QStringList fileUriFormats() const;

    // Tells other pages the tab, then shows its page at once.
    Q_INVOKABLE void selectHomeTab(int index);
    Q_INVOKABLE void chooseDrawerEntry(int index);
    Q_INVOKABLE void choosePanelEntry(int index);
    // Run after a frame of the layout: the compact layout has no settings or about tab.
    Q_INVOKABLE void settleLayout(bool compact);
    Q_INVOKABLE void pressActionButton();
    Q_INVOKABLE void setGallerySelecting(bool selecting);
    Q_INVOKABLE void confirmServerRestart();
    Q_INVOKABLE void setDraggingOver(bool over);
    // Whether the window offers to take a drag: never one of this app's own (it has a source
    // here, or it carries gallery items), which would import the gallery into itself.
    Q_INVOKABLE bool acceptsDrag(bool startedHere, const QStringList& formats) const;
    // A drop's text in each of fileUriFormats that it holds.
    Q_INVOKABLE void dropData(const QVariantMap& dataByFormat);

    // The start-up has ended: from now on a stopped server shows its error entry.
    void setStartupDone();

    // The page's step after its first frame: `start` runs the start-up on this page, which
    // selects the capture tab first and marks the start-up done at the end. The page is mounted
    // while this model lives and the app is not closing.
    void afterFirstFrame(const HomeStarter& start);

signals:
    void currentTabChanged();
    void serverDownChanged();
    void galleryZoomChanged();
    void gallerySelectingChanged();
    void actionButtonChanged();
    void draggingOverChanged();

private:
    void follow(const NavigationStep& step);
    void collectDrop(std::vector<std::shared_ptr<DropItemReader>> items);

    Dependencies m_deps;
    QObject* m_captureTab;
    HomeTab m_currentTab = HomeTab::capture;
    bool m_gallerySelecting = false;
    bool m_startupDone = false;
    bool m_draggingOver = false;
};

} // namespace gp
