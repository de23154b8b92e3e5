#pragma once
// The phones' clean-up of the temporary folders that picked and shared files pass through. At
// most one clearing runs at a time: a dispatch during a run waits for that run instead of
// starting another. On desktops it does nothing: the system's temporary folder is shared with
// every other program.

#include "foundation/async/shared_completion.h"
#include "foundation/host/host_channel.h"
#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace gp {

// The host channel that names the iOS app-group folder.
inline constexpr const char* kIosHostChannel = "glanceport-host/ios";

struct ClearCacheSteps {
    // The platform's temporary folder.
    std::function<QString()> temporaryFolder;
    // Answers "getAppGroupDirectory" on iOS.
    HostChannel iosHost{nullptr, QString::fromLatin1(kIosHostChannel)};
};

// Deletes the plain files directly in `folder`, one after another; folders and links stay. A
// failed deletion is logged and the next file follows.
QCoro::Task<> clearTemporaryFolder(QString folder);
// The same for the app-group folder the host names, keeping names that begin with ".".
QCoro::Task<> clearAppGroupFolder(HostChannel host);
// Both (the app group on iOS only); never fails, a failure is logged under "ClearCacheAction".
QCoro::Task<> clearTemporaryFiles(ClearCacheSteps steps);

class ClearCacheAction {
public:
    explicit ClearCacheAction(ClearCacheSteps steps) : m_steps(std::move(steps)) {}

    // Ends when the run it started or joined ends.
    QCoro::Task<> dispatch();

private:
    ClearCacheSteps m_steps;
    std::optional<SharedCompletion<>> m_running;
};

// The app-wide action: the platform's temporary folder and the host's channel.
struct ClearCacheProvider {
    using Value = ClearCacheAction;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
