#pragma once
// The window-manager operations the app uses on its one main window, as an interface: the
// shell code is written against it and tests hand in a fake.

#include "foundation/host/host_handles.h"
#include "foundation/providers/provider_container.h"
#include "foundation/theme/color_scheme.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickWindow>

namespace gp {

class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isFocused() const = 0;
    // Each operation raises AppError when the window is gone.
    virtual void restore() = 0;
    // Shows the window and makes it the active one.
    virtual void showActive() = 0;
    virtual void focus() = 0;
    // Whether the taskbar (the Dock on macOS) leaves the window out.
    virtual void setSkipTaskbar(bool skip) = 0;

    // The tray's and the exit's operations.
    virtual void hide() = 0;
    // While on, the window's close button (and any close) leaves the window as it is; the app
    // decides what a close means. Only the exit turns it off.
    virtual void setPreventClose(bool prevent) = 0;
    // Closes the window for good and ends the app's event loop with 0, so the host's main
    // returns 0. Raises AppError when the window stays.
    virtual void destroy() = 0;
    // Asks the window manager to draw the title bar in this brightness.
    virtual void setBrightness(Brightness brightness) = 0;
};

// The host's QQuickWindow. Skipping the taskbar goes to the host's window system (nothing
// without one).
class QuickMainWindow final : public MainWindow {
public:
    explicit QuickMainWindow(QQuickWindow* window, engine::Taskbar* taskbar = nullptr)
        : m_window(window), m_taskbar(taskbar) {}

    bool isVisible() const override;
    bool isMinimized() const override;
    bool isFocused() const override;
    void restore() override;
    void showActive() override;
    void focus() override;
    void setSkipTaskbar(bool skip) override;

    void hide() override;
    void setPreventClose(bool prevent) override;
    void destroy() override;
    void setBrightness(Brightness brightness) override;

private:
    QQuickWindow& window() const;

    QPointer<QQuickWindow> m_window;
    engine::Taskbar* m_taskbar;
    // Swallows the window's close events while close prevention is on.
    std::unique_ptr<QObject> m_closeGuard;
};

// The main window that the host handed to the app.
struct MainWindowProvider {
    using Value = MainWindow;
    static std::shared_ptr<Value> create(ProviderContainer&);
};

// Brings the main window up: restored when minimised, shown active, focused, and back in the
// taskbar. Each step's failure goes to the caller.
QCoro::Task<> showAppWindow(MainWindow& window);

// Hides the window, then leaves it out of the taskbar (the Dock on macOS). Each step's failure
// goes to the caller.
QCoro::Task<> hideWindowFromTaskbar(MainWindow& window);

// Whether the window is up and has the focus: visible, not minimised and focused.
bool isAppWindowFocused(const MainWindow& window);

} // namespace gp
