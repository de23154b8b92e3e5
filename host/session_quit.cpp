#include "session_quit.h"

#include <QCoreApplication>
#include <QEvent>

namespace gp::host {

SessionQuit::SessionQuit(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

SessionQuit::~SessionQuit() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool SessionQuit::eventFilter(QObject* watched, QEvent* event) {
    // The app itself ends the loop with exit(), which sends no quit event: every quit event is
    // a request from outside (the session manager's end of the session, the toolkit's quit).
    if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit)
        return false;
    event->accept();
    emit quitRequested();
    return true;
}

} // namespace gp::host
