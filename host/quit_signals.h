#pragma once
// Turns SIGTERM and SIGINT into a quit request on the main thread.

#include <QObject>

class QSocketNotifier;

namespace gp::host {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    // Catches the signals from the very start of the process; one that arrives before a
    // QuitSignals object exists is kept and reported by the first such object.
    static void installHandlers();
signals:
    void quitRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace gp::host
