#pragma once
// Turns SIGTERM and SIGINT into a quit request on the main thread.

#include <QObject>

class QSocketNotifier;

namespace gp::host {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
signals:
    void quitRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace gp::host
