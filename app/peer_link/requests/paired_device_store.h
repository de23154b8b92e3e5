#pragma once
// The paired-device list as the peer requests use it: read the records, save one.

#include "foundation/models/device.h"
#include "peer_link/nearby/nearby_collaborators.h"

#include <QCoro/QCoroTask>

namespace gp {

class PairedDeviceStore : public FavoriteAddressUpdater {
public:
    virtual QList<FavoriteDevice> favorites() const = 0;
    // Replaces the stored record with the same fingerprint, or appends it, and persists.
    virtual QCoro::Task<> saveFavorite(FavoriteDevice device) = 0;
};

} // namespace gp
