#pragma once
// What the devices tab asks of the user through the root navigator: the edit dialog of a saved
// device, the name dialog, the confirmation dialog and the error notice. The screens implement
// it over the navigator; tests answer it themselves.

#include "foundation/models/device.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace gp {

class DeviceDialogs {
public:
    virtual ~DeviceDialogs() = default;
    // The edited copy of the record, or none when cancelled or dismissed.
    virtual QCoro::Task<std::optional<FavoriteDevice>> editDevice(FavoriteDevice record) = 0;
    // The trimmed text, or none when cancelled or dismissed.
    virtual QCoro::Task<std::optional<QString>> askName(QString title, QString current) = 0;
    // "OK" true, "Cancel" false, none when dismissed.
    virtual QCoro::Task<std::optional<bool>> confirm(QString title, QString message) = 0;
    // Shown only while the root is there.
    virtual void showError(const QString& message) = 0;
};

} // namespace gp
