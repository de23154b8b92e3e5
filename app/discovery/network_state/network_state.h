#pragma once
// What this device knows of its own network: the local IPv4 addresses usable for discovery.

#include "foundation/models/json_mapping.h"

namespace gp {

struct NetworkState {
    // The usable private IPv4 addresses, the preferred one first.
    QList<QString> localIps;
    // False until the first computation.
    bool initialized = false;

    bool operator==(const NetworkState&) const = default;

    static constexpr const char* typeName = "NetworkState";
    static auto fields() {
        return std::make_tuple(field("localIps", &NetworkState::localIps, QList<QString>{}),
                               field("initialized", &NetworkState::initialized, false));
    }
};

} // namespace gp
