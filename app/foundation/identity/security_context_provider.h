#pragma once
// The identity as shared state: loaded from the preferences when first read, never replaced
// while the app runs.

#include "foundation/identity/security_context.h"
#include "foundation/providers/core_providers.h"
#include "foundation/providers/notifier.h"

namespace gp {

class SecurityContextNotifier : public StateNotifier<StoredSecurityContext> {
public:
    explicit SecurityContextNotifier(const PersistenceService& persistence)
        : StateNotifier<StoredSecurityContext>(loadSecurityContext(persistence)) {}
};

struct SecurityContextProvider {
    using Value = SecurityContextNotifier;
    static std::shared_ptr<Value> create(ProviderContainer& c) {
        return std::make_shared<SecurityContextNotifier>(c.read<PersistenceProvider>());
    }
};

} // namespace gp
