/*
 * Forwards each scan request to the container's scan service, which is looked up per call. The
 * container is held by reference and must outlive the actions.
 */
#include "screens/capture/scan_actions.h"

#include "discovery/scan/scan_service.h"

namespace gp {

namespace {

class ServiceScanActions final : public ScanActions {
public:
    explicit ServiceScanActions(ProviderContainer& container) : m_container(container) {}

    QCoro::Task<> scanNow() override {
        // Shared ownership held across the await keeps the service alive until the scan has
        // finished, whatever the container does meanwhile.
        auto scans = m_container.readShared<ScanProvider>();
        co_await scans->scanNow();
    }
    QCoro::Task<> smartScan() override {
        auto scans = m_container.readShared<ScanProvider>();
        co_await scans->smartScan();
    }
    QCoro::Task<> quickScan() override {
        auto scans = m_container.readShared<ScanProvider>();
        co_await scans->dispatch(QuickScanAction{});
    }

private:
    ProviderContainer& m_container;
};

} // namespace

std::shared_ptr<ScanActions> ScanActionsProvider::create(ProviderContainer& container) {
    return std::make_shared<ServiceScanActions>(container);
}

} // namespace gp
