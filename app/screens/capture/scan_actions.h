#pragma once
// The scans that the screens start, as one small interface: the tabs and dialogs are written
// against it and their tests hand in a fake.

#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>

namespace gp {

class ScanActions {
public:
    virtual ~ScanActions() = default;
    // The pull to refresh and the refresh buttons: a forced smart scan.
    virtual QCoro::Task<> scanNow() = 0;
    // The plain smart scan (the add-device dialog's start).
    virtual QCoro::Task<> smartScan() = 0;
    // The capture tab's start: a quick scan unless a scan is running.
    virtual QCoro::Task<> quickScan() = 0;
};

// The discovery's scan service of the container, read when a scan starts.
struct ScanActionsProvider {
    using Value = ScanActions;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
