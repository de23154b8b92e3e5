/*
 * Runs one look-up at a time, from the typed text to the pairing request. After the wait for the
 * device, the model is used only if it still exists and its dialog is open.
 */
#include "screens/devices/look_up_address_view_model.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "screens/devices/look_up_address.h"
#include "texts/translations.h"

#include <QPointer>

namespace gp {

LookUpAddressViewModel::LookUpAddressViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

QString LookUpAddressViewModel::portHint() const {
    return currentTranslations()->devicesTab().addDeviceDialog().portOptional(m_deps.portSetting());
}

void LookUpAddressViewModel::setState(bool busy, bool failed) {
    if (busy == m_busy && failed == m_failed)
        return;
    m_busy = busy;
    m_failed = failed;
    emit changed();
}

void LookUpAddressViewModel::submit(const QString& text) {
    runDetached(lookUp(text), QStringLiteral("The address look-up failed"),
                QStringLiteral("DevicesTab"));
}

QCoro::Task<> LookUpAddressViewModel::lookUp(QString text) {
    if (m_busy || text.trimmed().isEmpty())
        co_return;
    const auto target = parseLookUpAddress(text, m_deps.portSetting());
    if (!target) {
        // Text that names no valid target fails at once, without a request.
        setState(false, true);
        co_return;
    }
    // Keeps an earlier failure visible while the new look-up runs.
    setState(true, m_failed);
    const QPointer<LookUpAddressViewModel> self(this);
    // The callbacks are copied because the model, and its dependencies with it, may be destroyed
    // during a wait.
    const auto fetch = m_deps.fetchDeviceInfo;
    const auto pair = m_deps.pair;
    std::optional<Device> device;
    try {
        auto fetched = fetch(target->ip, target->port);
        device = co_await std::move(fetched);
    } catch (const std::exception& e) {
        // Only logged: the device stays empty, so an exception ends like no answer below.
        Logger::get(QStringLiteral("DevicesTab"))
            .warning(QStringLiteral("The look-up of ") + target->ip + QStringLiteral(" failed"),
                     errorText(e));
    }
    if (!self || self->m_closed)
        co_return;
    if (!device) {
        self->setState(false, true);
        co_return;
    }
    // The state is set before closing, as closing may destroy the model; pairing then uses only
    // locals.
    self->setState(false, false);
    self->m_deps.close();
    auto paired = pair(*device);
    co_await std::move(paired);
}

} // namespace gp
