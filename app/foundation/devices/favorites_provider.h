#pragma once
// The app-wide paired-device list. The start-up builds it over the preferences store and sets
// it as an override; reading it before then is a programming error.

#include "foundation/devices/favorites_notifier.h"
#include "foundation/providers/provider_container.h"

namespace gp {

struct FavoritesProvider {
    using Value = FavoritesNotifier;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        throw AppError(QStringLiteral("favoritesProvider not initialized"));
    }
};

} // namespace gp
