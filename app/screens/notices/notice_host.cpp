/*
 * Keeps at most one notice in m_shown and drives its life: show() fills the slot and starts the
 * timer, and the timer, the action's button, a long enough swipe or a direct close() empties it.
 * Both directions emit changed(), the one signal behind the view's bindings. The free functions at
 * the end only fill in a request's colours, icon and time before they hand it to show().
 */
#include "screens/notices/notice_host.h"

#include <QtGlobal>

namespace gp {

namespace {
// How far a notice must be dragged to go, as a share of its height.
constexpr qreal kSwipeShare = 0.5;
} // namespace

NoticeHost::NoticeHost(TimerFactory timers, QObject* parent) : QObject(parent), m_timer(timers()) {}

NoticeHost::~NoticeHost() = default;

void NoticeHost::show(NoticeRequest request) {
    // The replaced notice's time and action go with it; start() replaces the pending shot.
    m_shown = std::move(request);
    // Raised before changed() goes out, so a view that reacts to the signal already reads the new
    // number, even when the replacing notice has the same text.
    ++m_serial;
    m_timer->start(m_shown->duration, [this] { close(); });
    emit changed();
}

void NoticeHost::runAction() {
    if (!hasAction())
        return;
    // Taken before it runs: the action may show the next notice, or press twice.
    auto run = std::move(m_shown->action->run);
    // The slot is emptied before the action runs, so a notice that the action shows is not closed
    // by this call.
    close();
    if (run)
        run();
}

void NoticeHost::close() {
    // Closing with nothing shown is allowed and emits nothing.
    if (!m_shown)
        return;
    m_timer->stop();
    m_shown.reset();
    emit changed();
}

bool NoticeHost::swipeEnded(qreal dy, qreal height) {
    // A notice 40 high goes from a drag of 20 on, in either direction; 19 leaves it.
    if (!m_shown || qAbs(dy) < height * kSwipeShare)
        return false;
    if (dy < 0 && !floating())
        return false;
    close();
    return true;
}

QString NoticeHost::textRole() const {
    return m_shown && !m_shown->textRole.isEmpty() ? m_shown->textRole
                                                   : QStringLiteral("onInverseSurface");
}

QString NoticeHost::backgroundRole() const {
    return m_shown && !m_shown->backgroundRole.isEmpty() ? m_shown->backgroundRole
                                                         : QStringLiteral("inverseSurface");
}

void showAppSnackBar(NoticeHost& host, NoticeRequest request) {
    host.show(std::move(request));
}

void showErrorSnackBar(NoticeHost& host, const QString& message, std::optional<NoticeAction> action,
                       std::optional<QMarginsF> margin) {
    NoticeRequest request;
    request.message = message;
    request.showCloseIcon = !action;
    request.action = std::move(action);
    request.margin = margin;
    request.icon = QStringLiteral("error");
    request.textRole = QStringLiteral("onError");
    request.backgroundRole = QStringLiteral("error");
    request.duration = std::chrono::seconds(10);
    showAppSnackBar(host, std::move(request));
}

void showInfoSnackBar(NoticeHost& host, const QString& message, std::optional<NoticeAction> action,
                      std::optional<QMarginsF> margin) {
    NoticeRequest request;
    request.message = message;
    request.showCloseIcon = !action;
    request.action = std::move(action);
    request.margin = margin;
    request.icon = QStringLiteral("info");
    request.duration = std::chrono::seconds(4);
    showAppSnackBar(host, std::move(request));
}

} // namespace gp
