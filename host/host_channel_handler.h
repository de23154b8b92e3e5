#pragma once
// Answers the app library's calls on the host channel: window order, capture permission,
// display wake, the clipboard and the login item.

#include "glanceport/engine/messenger.h"
#include "platform/host_platform.h"

#include <QPointer>
#include <QString>
#include <QVariant>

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
    HostChannelHandler(HostPlatform platform, std::shared_ptr<MainWindowState> window,
                       qint64 processId);

    // Answers once, before it returns.
    void handle(const QString& method, const QVariant& arguments, engine::MethodReply reply);

    // The handler as the messenger takes it, on "glanceport-host/macos".
    static void install(engine::Messenger& messenger, std::shared_ptr<HostChannelHandler> handler);

private:
    bool isAppWindowOnTop();
    QVariant frontWindowId();
    bool wakeScreen();
    bool copyImage(const QVariant& arguments);
    void launchAtLoginEnable(const QVariant& arguments);

    HostPlatform m_platform;
    std::shared_ptr<MainWindowState> m_window;
    qint64 m_processId;
};

} // namespace gp::host
