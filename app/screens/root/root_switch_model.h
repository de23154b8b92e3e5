#pragma once
// The root's home: the home stays below from the first frame, and above it the welcome pages
// show until the first run is completed, when they fade away. Whether they show is read once;
// once completed they never come back here.

#include "screens/welcome/welcome_view_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>

namespace gp {

class PersistenceService;

class RootSwitchModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showWelcome READ showWelcome NOTIFY showWelcomeChanged FINAL)
    // The welcome pages' model; null when they were completed before this start.
    Q_PROPERTY(QObject* welcome READ welcome CONSTANT FINAL)
    Q_PROPERTY(int fadeMillis READ fadeMillis CONSTANT FINAL)
    // The outgoing layer's curve, as QML's bezierCurve reads it; the incoming one is linear.
    Q_PROPERTY(QVariantList fadeOutCurve READ fadeOutCurve CONSTANT FINAL)

public:
    using WelcomeFactory =
        std::function<WelcomeViewModel*(WelcomeViewModel::OnDone onDone, QObject* parent)>;

    RootSwitchModel(std::shared_ptr<PersistenceService> persistence, WelcomeFactory makeWelcome,
                    QObject* parent = nullptr);

    bool showWelcome() const { return m_showWelcome; }
    WelcomeViewModel* welcome() const { return m_welcome; }
    int fadeMillis() const { return 500; }
    QVariantList fadeOutCurve() const { return {0.42, 0.0, 0.58, 1.0, 1.0, 1.0}; }

    // The welcome pages' onDone: stores "welcome_completed", then lets the pages fade out
    // while this model still exists. A failed write leaves them showing and fails the task.
    QCoro::Task<> completeWelcome();

signals:
    void showWelcomeChanged();

private:
    static QCoro::Task<> complete(QPointer<RootSwitchModel> root,
                                  std::shared_ptr<PersistenceService> persistence);

    std::shared_ptr<PersistenceService> m_persistence;
    bool m_showWelcome;
    WelcomeViewModel* m_welcome = nullptr;
};

} // namespace gp
