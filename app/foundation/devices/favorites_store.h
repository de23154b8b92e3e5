#pragma once
// Where the paired-device list is kept: the texts of the "devices" preference, one JSON
// record each, in list order.

#include <QCoro/QCoroTask>
#include <QStringList>

namespace gp {

class FavoritesStore {
public:
    virtual ~FavoritesStore() = default;
    // The stored texts; an absent key is an empty list.
    virtual QStringList readDeviceTexts() const = 0;
    // Replaces the whole list in one write; fails when it cannot be written.
    virtual QCoro::Task<> writeDeviceTexts(QStringList texts) = 0;
};

} // namespace gp
