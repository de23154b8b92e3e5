#pragma once
// The notices at the bottom of the window: one host on the root, above the pages. A new notice
// replaces the shown one at once (there is no queue); each lasts its duration on the timers it
// is given. The notice bar's view binds to the host.

#include "foundation/timing/one_shot_timer.h"

#include <QColor>
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace gp {

class RootViewModel;

struct NoticeAction {
    QString label;
    std::function<void()> run;
};

struct NoticeRequest {
    QString message;
    std::optional<NoticeAction> action;
    // The icon's meaning in the kit's icon table.
    QString icon;
    // With a margin the notice floats at it; without one it sits at the bottom edge.
    std::optional<QMarginsF> margin;
    bool showCloseIcon = false;
    // Theme roles ("error", "onError"); empty: the default notice colours.
    QString textRole;
    QString backgroundRole;
    std::chrono::milliseconds duration{4000};
};

class NoticeHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed FINAL)
    Q_PROPERTY(QString message READ message NOTIFY changed FINAL)
    Q_PROPERTY(QString icon READ icon NOTIFY changed FINAL)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed FINAL)
    Q_PROPERTY(bool hasAction READ hasAction NOTIFY changed FINAL)
    Q_PROPERTY(bool showCloseIcon READ showCloseIcon NOTIFY changed FINAL)
    Q_PROPERTY(bool floating READ floating NOTIFY changed FINAL)
    Q_PROPERTY(qreal marginLeft READ marginLeft NOTIFY changed FINAL)
    Q_PROPERTY(qreal marginRight READ marginRight NOTIFY changed FINAL)
    Q_PROPERTY(qreal marginBottom READ marginBottom NOTIFY changed FINAL)
    Q_PROPERTY(QString textRole READ textRole NOTIFY changed FINAL)
    Q_PROPERTY(QString backgroundRole READ backgroundRole NOTIFY changed FINAL)
    // Counts the notices shown, so the view restarts its entry for a replacing one.
    Q_PROPERTY(int serial READ serial NOTIFY changed FINAL)

public:
    explicit NoticeHost(TimerFactory timers = systemTimerFactory(), QObject* parent = nullptr);
    ~NoticeHost() override;

    void show(NoticeRequest request);

    // The action's button: runs the action once and closes the notice.
    Q_INVOKABLE void runAction();
    Q_INVOKABLE void close();
    // The end of a vertical drag by `dy` (down is positive) of a notice `height` high: a
    // floating notice goes away up or down, a fixed one only down. Answers whether it went.
    Q_INVOKABLE bool swipeEnded(qreal dy, qreal height);

    bool shown() const { return m_shown.has_value(); }
    QString message() const { return m_shown ? m_shown->message : QString(); }
    QString icon() const { return m_shown ? m_shown->icon : QString(); }
    QString actionLabel() const { return hasAction() ? m_shown->action->label : QString(); }
    bool hasAction() const { return m_shown && m_shown->action.has_value(); }
    bool showCloseIcon() const { return m_shown && m_shown->showCloseIcon; }
    bool floating() const { return m_shown && m_shown->margin.has_value(); }
    QMarginsF margin() const { return floating() ? *m_shown->margin : QMarginsF(); }
    qreal marginLeft() const { return margin().left(); }
    qreal marginRight() const { return margin().right(); }
    qreal marginBottom() const { return margin().bottom(); }
    QString textRole() const;
    QString backgroundRole() const;
    int serial() const { return m_serial; }

signals:
    void changed();

private:
    std::unique_ptr<OneShotTimer> m_timer;
    std::optional<NoticeRequest> m_shown;
    int m_serial = 0;
};

// The common notice.
void showAppSnackBar(NoticeHost& host, NoticeRequest request);
// In the error colours for 10 s; the close icon when no action is given.
void showErrorSnackBar(NoticeHost& host, const QString& message,
                       std::optional<NoticeAction> action = std::nullopt,
                       std::optional<QMarginsF> margin = std::nullopt);
// In the default colours for 4 s; the close icon when no action is given.
void showInfoSnackBar(NoticeHost& host, const QString& message,
                      std::optional<NoticeAction> action = std::nullopt,
                      std::optional<QMarginsF> margin = std::nullopt);

} // namespace gp
