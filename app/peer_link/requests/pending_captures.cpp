#include "peer_link/requests/pending_captures.h"

#include "foundation/i18n/isolated_value.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/logging/peer_field.h"
#include "texts/translations.h"

#include <algorithm>

namespace gp {

PendingCaptures::PendingCaptures(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

PendingCaptures::~PendingCaptures() {
    *m_alive = false;
}

void PendingCaptures::expect(const QString& captureId, const QString& recordId,
                             const QString& displayName, const QString& alias) {
    m_retired.clear();
    Pending pending{captureId, recordId, displayName, alias, m_deps.timers()};
    pending.timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerBound),
                         [this, alive = std::weak_ptr<bool>(m_alive), captureId] {
                             if (alive.lock())
                                 giveUp(captureId);
                         });
    m_pending.push_back(std::move(pending));
}

void PendingCaptures::failureArrived(const QString& recordId, const QString& captureId) {
    m_pending.remove_if(
        [&](const Pending& p) { return p.recordId == recordId && p.captureId == captureId; });
}

void PendingCaptures::uploadArrived(const QString& recordId) {
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->recordId == recordId) {
            m_pending.erase(it);
            return;
        }
    }
}

bool PendingCaptures::awaits(const QString& recordId) const {
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [&](const Pending& p) { return p.recordId == recordId; });
}

void PendingCaptures::giveUp(const QString& captureId) {
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [&](const Pending& p) { return p.captureId == captureId; });
    if (it == m_pending.end())
        return;
    Pending ended = std::move(*it);
    m_pending.erase(it);
    // The timer that called this is still inside its call: it goes later.
    m_retired.push_back(std::move(ended.timer));
    const QString line =
        QStringLiteral("[TCP] No answer to /CAPTURE from %1 within %2 s: neither the screenshot "
                       "nor a failure notice arrived (capture %3)")
            .arg(loggedPeerField(ended.alias))
            .arg(kAnswerBound.count())
            .arg(ended.captureId);
    Logger::get(QStringLiteral("Capture")).warning(line);
    if (m_deps.networkLog)
        m_deps.networkLog->addNetworkLogLine(line);
    if (m_deps.ui->isRootMounted())
        m_deps.ui->showErrorNotice(currentTranslations()->captureErrors().captureFailed(
            isolatedValue(currentAppLocale(), ended.displayName)));
}

std::shared_ptr<PendingCaptures> PendingCapturesProvider::create(ProviderContainer& container) {
    PendingCaptures::Dependencies deps;
    deps.ui = container.readShared<PeerRequestUiProvider>();
    deps.networkLog = &container.read<NetworkLogProvider>();
    return std::make_shared<PendingCaptures>(std::move(deps));
}

} // namespace gp
