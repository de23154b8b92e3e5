#pragma once
// The window-manager operations the app uses on its one main window, as an interface: the
// shell code is written against it and tests hand in a fake.

#include "foundation/host/host_handles.h"
#include "foundation/providers/provider_container.h"
#include "foundation/theme/color_scheme.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QQuickWindow>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <map>
#include <memory>

namespace gp {

// One display as the window manager lists it, in logical pixels: its full geometry and the
// part that panels leave free (empty when the window system does not say).
struct WindowDisplay {
    QRectF frame;
    QRectF visible;
};

// What the window manager reports of the main window. `close` comes only while close
// prevention is on (the close button then closes nothing by itself).
enum class WindowEvent { close, focus, resized, moved };
using WindowEventListener = std::function<void(WindowEvent)>;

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

    // Displays, bounds and events. Positions are the client area's top-left corner in logical
    // pixels, read and set the same way, so a saved place does not move by the frame.
    virtual std::optional<WindowDisplay> primaryDisplay() const = 0;
    virtual QList<WindowDisplay> displays() const = 0;
    virtual void setMinimumSize(QSizeF size) = 0;
    virtual void setPosition(QPointF position) = 0;
    virtual void setSize(QSizeF size) = 0;
    // Centres the window on the display it is on.
    virtual void center() = 0;
    virtual QPointF position() const = 0;
    virtual QSizeF size() const = 0;
    virtual void minimize() = 0;
    // Returns an id for removeEventListener.
    virtual int addEventListener(WindowEventListener listener) = 0;
    virtual void removeEventListener(int id) = 0;
    // The tray's and the exit's operations. hide() unmaps the window; showActive brings it
    // back.
    virtual void hide() = 0;
    // While on, the window's close button (and any close) leaves the window as it is and sends
    // `close` to the listeners; the app decides what a close means. Only the exit turns it off.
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
    explicit QuickMainWindow(QQuickWindow* window, engine::Taskbar* taskbar = nullptr);
    ~QuickMainWindow() override;
    QuickMainWindow(const QuickMainWindow&) = delete;
    QuickMainWindow& operator=(const QuickMainWindow&) = delete;

    bool isVisible() const override;
    bool isMinimized() const override;
    bool isFocused() const override;
    void restore() override;
    void showActive() override;
    void focus() override;
    void setSkipTaskbar(bool skip) override;

    std::optional<WindowDisplay> primaryDisplay() const override;
    QList<WindowDisplay> displays() const override;
    void setMinimumSize(QSizeF size) override;
    void setPosition(QPointF position) override;
    void setSize(QSizeF size) override;
    void center() override;
    QPointF position() const override;
    QSizeF size() const override;
    void minimize() override;
    int addEventListener(WindowEventListener listener) override;
    void removeEventListener(int id) override;
    void hide() override;
    void setPreventClose(bool prevent) override;
    void destroy() override;
    void setBrightness(Brightness brightness) override;

private:
    QQuickWindow& window() const;
    void notify(WindowEvent event);

    QPointer<QQuickWindow> m_window;
    engine::Taskbar* m_taskbar;
    // Follows the window's moves, resizes, activation and close requests.
    std::unique_ptr<QObject> m_events;
    std::map<int, WindowEventListener> m_listeners;
    int m_nextListener = 0;
    bool m_preventClose = false;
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
