#pragma once
// Turns the session's end (a logout through the session manager) into the app's request to
// quit. When the session ends, the toolkit sends the application a quit event that first closes
// every window and then ends the event loop: the app would turn that close into a hide to the
// tray and keep running, holding up the logout, or, with the window hidden, end without telling
// its peers. The quit event is taken here instead and becomes the same request as SIGTERM.

#include <QObject>

class QEvent;

namespace gp::host {

class SessionQuit : public QObject {
    Q_OBJECT
public:
    // Watches the application object's events for as long as this object lives.
    explicit SessionQuit(QObject* parent = nullptr);
    ~SessionQuit() override;

signals:
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace gp::host
