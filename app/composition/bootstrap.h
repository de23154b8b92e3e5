#pragma once
// The app's entry routine and the start-up sequence that it awaits.

#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

namespace gp {

// "ALL" for exactly "-v" or "--verbose", else "INFO".
bool isVerbose(const QStringList& arguments);
// "/startup" or "-startup": the window stays hidden at start.
bool isHiddenStart(const QStringList& arguments);

// Prepares everything that must exist before the first frame. Null when a running instance
// took over (this process then starts nothing).
QCoro::Task<std::shared_ptr<ProviderContainer>> bootstrap(QStringList arguments);

// Awaits bootstrap and runs the root view, or ends the process when there is nothing to run.
QCoro::Task<> appMain(QStringList arguments);

} // namespace gp
