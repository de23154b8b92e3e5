/*
 * Keeps fractions in a map nested by session, tells watchers after a write or a removal, and
 * answers 0 for what it does not hold.
 */
#include "peer_link/sessions/progress/progress_notifier.h"

namespace gp {

void ProgressNotifier::setProgress(const QString& sessionId, const QString& fileId,
                                   double progress) {
    m_state[sessionId][fileId] = progress;
    emit stateChanged();
}

void ProgressNotifier::removeSessionProgress(const QString& sessionId) {
    m_state.remove(sessionId);
    emit stateChanged();
}

double ProgressNotifier::progressOf(const QString& sessionId, const QString& fileId) const {
    // constFind adds no entry, unlike the operator[] that setProgress relies on.
    const auto session = m_state.constFind(sessionId);
    if (session == m_state.cend())
        return 0.0;
    return session->value(fileId, 0.0);
}

} // namespace gp
