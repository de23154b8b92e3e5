#pragma once
// How far each file of each transfer session has come, written by both transfer directions.

#include "foundation/providers/notifier.h"
#include "foundation/providers/provider_container.h"

#include <QMap>
#include <QString>

namespace gp {

// Unlike a StateNotifier, this one tells its watchers after every write, even an equal one:
// the progress bars rebuild on each report.
class ProgressNotifier : public NotifierBase {
public:
    // Session id to file id to fraction (normally 0.0 to 1.0).
    using State = QMap<QString, QMap<QString, double>>;

    using NotifierBase::NotifierBase;

    const State& state() const { return m_state; }

    void setProgress(const QString& sessionId, const QString& fileId, double progress);
    void removeSessionProgress(const QString& sessionId);
    // The stored value; 0 when the session or the file has none.
    double progressOf(const QString& sessionId, const QString& fileId) const;

private:
    State m_state;
};

struct ProgressProvider {
    using Value = ProgressNotifier;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<ProgressNotifier>();
    }
};

} // namespace gp
