#pragma once
// The app root in the host's main window: the app's QML engine (Material style, set before the
// engine exists), the root view loaded into the window's content item, and its model.

#include "foundation/timing/one_shot_timer.h"
#include "screens/home/home_start_page.h"
#include "screens/root/root_view_model.h"
#include "screens/root/window_watcher.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>

class QQmlEngine;

namespace gp {

class AppShortcuts;
class FirstFrame;
class LocaleSettings;
class Navigator;
class NoticeHost;
class ProviderContainer;
class RootSwitchModel;
class ScreenComposition;
class ViewKit;

class AppRoot : public QObject {
    Q_OBJECT
public:
    // The root view's QML file, inside the app library's resources.
    static constexpr const char* kRootViewUrl =
        "qrc:/qt/qml/Glanceport/App/screens/root/AppRoot.qml";

    // Lives as long as the window (it is the window's child). `model` becomes its child. The
    // views' texts and direction follow `locales` (the app's own when none is given).
    // The notices' durations and the close-window delay run on `timers`.
    AppRoot(QQuickWindow* window, RootViewModel* model, FirstFrame& firstFrame,
            LocaleSettings* locales = nullptr, TimerFactory timers = systemTimerFactory());
    ~AppRoot() override;

    // Creates the engine and the root view; reports the view complete to the first frame.
    // Throws AppError with the QML errors when the view cannot be created.
    void start();

    QQuickWindow* window() const { return m_window; }
    RootViewModel* model() const { return m_model; }
    // What every view is handed: texts, theme, icons, layout.
    ViewKit* kit() const { return m_kit; }

    // The screens' composition root (runAppRoot sets it); null in a root built without one.
    void setComposition(std::unique_ptr<ScreenComposition> composition);
    ScreenComposition* composition() const { return m_composition.get(); }
    // The model of the root's home (the welcome pages over the home); set before start(),
    // it becomes the root's child. Without one the home shows alone.
    void setRootSwitch(RootSwitchModel* model);
    RootSwitchModel* rootSwitch() const { return m_rootSwitch; }
    // A registered page with its view model and the kit, ready to push on the navigator; the
    // root's engine runs it. Throws AppError without a composition or for an unknown page.
    QQuickItem* createPage(const QString& name, const QVariantMap& extra = {});
    QQmlEngine* engine() const { return m_engine.get(); }
    QQuickItem* rootItem() const { return m_rootItem; }
    // The app's top-level navigator (a StackView), where pages are pushed.
    QQuickItem* navigator() const;
    // The routes over that StackView, the notice host above the pages and the app's keys;
    // null before start().
    Navigator* navigation() const { return m_navigation; }
    NoticeHost* notices() const { return m_notices; }
    AppShortcuts* shortcuts() const { return m_shortcuts; }

    // The window watcher that the close-window key reaches (none until it exists), and the
    // orderly exit of the quit key (the event loop's quit until one is set).
    void setWindowWatcher(WindowWatcher* watcher) { m_windowWatcher = watcher; }
    void setExitApp(std::function<void()> exitApp) { m_exitApp = std::move(exitApp); }

private:
    QPointer<QQuickWindow> m_window;
    RootViewModel* m_model;
    ViewKit* m_kit;
    FirstFrame& m_firstFrame;
    TimerFactory m_timers;
    NoticeHost* m_notices;
    Navigator* m_navigation = nullptr;
    AppShortcuts* m_shortcuts = nullptr;
    WindowWatcher* m_windowWatcher = nullptr;
    std::function<void()> m_exitApp;
    std::unique_ptr<ScreenComposition> m_composition;
    RootSwitchModel* m_rootSwitch = nullptr;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickItem> m_rootItem;
};

// Selects the Material style and its variant; must run before the first QML engine exists.
void setUpQuickControlsStyle();

// The model of the running app: theme settings from the settings notifier, dynamic colours
// from their provider, the desktop's brightness from the session bus.
RootViewModel* createRootViewModel(ProviderContainer& container, QObject* parent = nullptr);

// Builds the model and the root view in the window and starts it; the root lives as long as
// the window and reports its completion to `firstFrame`. The desktop's brightness was asked
// for at start-up, so that "system" shows right at once. The root's window watcher follows the
// main window and closes it through `shell`. The home page runs `startHome` after its first
// frame.
QCoro::Task<AppRoot*> runAppRoot(ProviderContainer& container, QQuickWindow* window,
                                 FirstFrame& firstFrame, MainWindowWatcher::Shell shell,
                                 HomeStarter startHome);

} // namespace gp
