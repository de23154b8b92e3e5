/*
 * Decides once, at construction, whether the welcome pages show, and hides them after their
 * completion is stored.
 */
#include "screens/root/root_switch_model.h"

#include "foundation/preferences/persistence_service.h"

namespace gp {

RootSwitchModel::RootSwitchModel(std::shared_ptr<PersistenceService> persistence,
                                 WelcomeFactory makeWelcome, QObject* parent)
    : QObject(parent), m_persistence(std::move(persistence)),
      m_showWelcome(!m_persistence->isWelcomeCompleted()) {
    if (m_showWelcome && makeWelcome)
        m_welcome = makeWelcome([this] { return completeWelcome(); }, this);
}

QCoro::Task<> RootSwitchModel::completeWelcome() {
    return complete(this, m_persistence);
}

// Static, with its own copies, because the model may be destroyed during the write. Rechecking
// m_showWelcome keeps a second completion from signalling again.
QCoro::Task<> RootSwitchModel::complete(QPointer<RootSwitchModel> root,
                                        std::shared_ptr<PersistenceService> persistence) {
    co_await persistence->storeWelcomeCompleted();
    if (root && root->m_showWelcome) {
        root->m_showWelcome = false;
        emit root->showWelcomeChanged();
    }
}

} // namespace gp
