/*
 * Edits a saved device's name and permissions on drafts, leaving the original record untouched
 * until result() merges them into a copy. showDeviceEditDialog creates the model, hands it to a
 * popup and waits for the route's result. The answer travels separately, through onAccepted into a
 * shared slot, so accept has to run before the route closes with true.
 */
#include "screens/devices/device_edit_dialog.h"

#include "foundation/i18n/locale_settings.h"
#include "foundation/utils/platform.h"
#include "screens/navigation/navigator.h"
#include "texts/translations.h"

#include <memory>

namespace gp {

// The initialisers read m_record, not the parameter, which has been moved from by then; m_record
// must therefore stay the first member declared.
DeviceEditViewModel::DeviceEditViewModel(FavoriteDevice record, bool desktop, QObject* parent)
    : QObject(parent), m_record(std::move(record)), m_shownName(m_record.displayName()),
      m_edited(m_record.editedAlias.has_value()), m_allowCapture(m_record.allowCapture),
      m_hideDevice(m_record.hideDevice), m_captureAvailable(desktop) {
    // The label and note are built from the current translations on every read, so forwarding the
    // signal is enough to update them.
    connect(&localeSettings(), &LocaleSettings::translationsChanged, this,
            &DeviceEditViewModel::changed);
}

QString DeviceEditViewModel::captureLabel() const {
    const QString label = currentTranslations()->devicePermissions().screenCapture();
    return m_captureAvailable ? label : label + QStringLiteral(" *");
}

QString DeviceEditViewModel::unavailableNote() const {
    return currentTranslations()->devicePermissions().unavailableOn(QStringLiteral("macOS"));
}

void DeviceEditViewModel::startEditing() {
    m_editing = true;
    emit changed();
}

void DeviceEditViewModel::finishEditing(const QString& text) {
    const QString trimmed = text.trimmed();
    m_edited = !trimmed.isEmpty();
    // An empty field falls back to the record's alias, not to the name the dialog opened with,
    // which may itself have been an edited one.
    m_shownName = m_edited ? trimmed : m_record.alias;
    m_editing = false;
    emit changed();
}

void DeviceEditViewModel::setAllowCapture(bool on) {
    m_allowCapture = on;
    emit changed();
}

void DeviceEditViewModel::setHideDevice(bool on) {
    m_hideDevice = on;
    emit changed();
}

void DeviceEditViewModel::accept(const QString& fieldText) {
    // Without this, confirming while the field is still open would answer the old name, since
    // result() reads only m_shownName.
    if (m_editing)
        finishEditing(fieldText);
    if (onAccepted)
        onAccepted(result());
}

FavoriteDevice DeviceEditViewModel::result() const {
    FavoriteDevice edited = m_record;
    // Stored only when the user has set a name; otherwise the device's own alias would be saved as
    // if it were an edited one.
    edited.editedAlias = m_edited ? std::optional(m_shownName) : std::nullopt;
    // Taken through the getter, so where capture is unavailable the answer is false even if the
    // record had it on.
    edited.allowCapture = allowCapture();
    edited.hideDevice = m_hideDevice;
    return edited;
}

QCoro::Task<std::optional<FavoriteDevice>> showDeviceEditDialog(Navigator& navigator,
                                                                FavoriteDevice record) {
    // The dialog owns its model; the answer is kept here, since the dialog goes once closed.
    auto model = std::make_unique<DeviceEditViewModel>(std::move(record), isDesktop());
    auto accepted = std::make_shared<std::optional<FavoriteDevice>>();
    // Set before the model is moved into the popup below, as the pointer is empty after that. The
    // callback shares the slot and needs nothing from this frame.
    model->onAccepted = [accepted](FavoriteDevice edited) { *accepted = std::move(edited); };
    QObject* dialog = navigator.createPopupOwning(
        QUrl(QStringLiteral("qrc:/qt/qml/Glanceport/App/screens/devices/DeviceEditDialog.qml")),
        std::move(model));
    auto shown = navigator.showPopup(dialog);
    const RouteResult result = co_await std::move(shown);
    // A dismissal without a result and a result of false both count as no answer, whatever the
    // slot holds.
    if (!result || !result->toBool())
        co_return std::nullopt;
    co_return *accepted;
}

} // namespace gp
