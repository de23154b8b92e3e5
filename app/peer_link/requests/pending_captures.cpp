#include "peer_link/requests/pending_captures.h"

#include "foundation/i18n/isolated_value.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/logging/peer_field.h"
#include "texts/translations.h"

#include <algorithm>

namespace gp {

namespace {

QString awaitedCaptureBoundText(std::chrono::milliseconds bound) {
    if (bound.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(bound.count() / 1000);
    return QStringLiteral("%1 ms").arg(bound.count());
}

} // namespace

PendingCaptures::PendingCaptures(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

PendingCaptures::~PendingCaptures() {
    *m_alive = false;
}

void PendingCaptures::expect(const QString& captureId, const QString& recordId,
                             const QString& displayName, const QString& alias) {
    m_retired.clear();
    Pending pending{captureId, recordId, displayName, alias, m_deps.timers()};
    pending.timer->start(m_deps.answerBound,
                         [this, alive = std::weak_ptr<bool>(m_alive), captureId] {
                             if (alive.lock())
                                 giveUp(captureId);
                         });
    m_pending.push_back(std::move(pending));
}

bool PendingCaptures::failureArrived(const QString& recordId, const QString& captureId) {
    m_pending.remove_if(
        [&](const Pending& p) { return p.recordId == recordId && p.captureId == captureId; });
    const auto told = std::find(m_givenUp.begin(), m_givenUp.end(),
                                std::pair<QString, QString>(recordId, captureId));
    if (told == m_givenUp.end())
        return true;
    m_givenUp.erase(told);
    return false;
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
    m_givenUp.emplace_back(ended.recordId, ended.captureId);
    if (m_givenUp.size() > kGivenUpKept)
        m_givenUp.pop_front();
    const QString line =
        QStringLiteral("[TCP] No answer to /CAPTURE from %1 within %2: neither the screenshot "
                       "nor a failure notice arrived (capture %3)")
            .arg(loggedPeerField(ended.alias), awaitedCaptureBoundText(m_deps.answerBound),
                 ended.captureId);
    Logger::get(QStringLiteral("Capture")).warning(line);
    if (m_deps.networkLog)
        m_deps.networkLog->addNetworkLogLine(line);
    if (m_deps.ui->isRootMounted())
        m_deps.ui->showErrorNotice(currentTranslations()->captureErrors().captureFailed(
            isolatedValue(currentAppLocale(), ended.displayName)));
}

std::shared_ptr<PendingCaptures> PendingCapturesProvider::create(ProviderContainer& container) {
    PendingCaptures::Dependencies deps;
    deps.answerBound = container.read<CaptureAnswerBoundProvider>();
    deps.ui = container.readShared<PeerRequestUiProvider>();
    deps.networkLog = &container.read<NetworkLogProvider>();
    return std::make_shared<PendingCaptures>(std::move(deps));
}

} // namespace gp
