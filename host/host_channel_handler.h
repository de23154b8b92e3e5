#pragma once
// Answers the app library's calls on the host channel: window order, capture permission,
// display wake, the clipboard and the login item.

#include "bounded_calls.h"
#include "glanceport/engine/messenger.h"
#include "platform/host_platform.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

class QWindow;

namespace gp::host {

// What the handler reads of the main window.
class MainWindowState {
public:
    virtual ~MainWindowState() = default;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual qint64 windowNumber() const = 0;
};

// The main window itself; a window that is gone reads as hidden.
class QWindowState : public MainWindowState {
public:
    explicit QWindowState(QWindow* window);
    bool isVisible() const override;
    bool isMinimized() const override;
    qint64 windowNumber() const override;

private:
    QPointer<QWindow> m_window;
};

class HostChannelHandler {
public:
    // The bound of one call on the X server: the window list or the display wake.
    static constexpr std::chrono::milliseconds kDisplayCallBound{5000};

    // `displayCalls` runs what asks the window system (window list, display wake) off this
    // thread, with its bound: a call it could not finish in time is answered with the error
    // engine::kTimedOut. Without it, those calls run here, before handle() returns.
    HostChannelHandler(HostPlatform platform, std::shared_ptr<MainWindowState> window,
                       qint64 processId, std::shared_ptr<BoundedCalls> displayCalls = nullptr);

    // Answers once: at once, or later for what asks the window system.
    void handle(const QString& method, const QVariant& arguments, engine::MethodReply reply);

    // The handler as the messenger takes it, on "glanceport-host/macos".
    static void install(engine::Messenger& messenger, std::shared_ptr<HostChannelHandler> handler);

private:
    using WindowEntries = std::optional<QList<QVariantMap>>;
    // Runs `work` as `displayCalls` says and answers `reply` with `answer` of its result.
    template <class T>
    void onDisplayCall(std::function<T()> work, std::function<QVariant(T)> answer,
                       engine::MethodReply reply);
    void isAppWindowOnTop(engine::MethodReply reply);
    bool isOnTop(const WindowEntries& list) const;
    bool copyImage(const QVariant& arguments);
    void launchAtLoginEnable(const QVariant& arguments);

    HostPlatform m_platform;
    std::shared_ptr<MainWindowState> m_window;
    qint64 m_processId;
    std::shared_ptr<BoundedCalls> m_displayCalls;
};

} // namespace gp::host
