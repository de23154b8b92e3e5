/*
 * Passes the two switches through to the settings notifier and keeps no copy of their values. A
 * setter only starts the store; the page learns of the result through changed.
 */
#include "screens/capture/capture_options_view_model.h"

#include "foundation/async.h"
#include "foundation/settings/settings_notifier.h"

namespace gp {

CaptureOptionsViewModel::CaptureOptionsViewModel(SettingsNotifier& settings, QObject* parent)
    : QObject(parent), m_settings(settings) {
    // Any settings change is forwarded, so changed may fire while both switches keep their values.
    connect(&settings, &NotifierBase::stateChanged, this, &CaptureOptionsViewModel::changed);
}

bool CaptureOptionsViewModel::includeCursor() const {
    return m_settings.state().includeCursor;
}

bool CaptureOptionsViewModel::previewCaptures() const {
    return m_settings.state().previewCaptures;
}

void CaptureOptionsViewModel::setIncludeCursor(bool on) {
    runDetached(m_settings.setIncludeCursor(on), QStringLiteral("Storing the cursor option"),
                QStringLiteral("HomePage"));
}

void CaptureOptionsViewModel::setPreviewCaptures(bool on) {
    runDetached(m_settings.setPreviewCaptures(on), QStringLiteral("Storing the preview option"),
                QStringLiteral("HomePage"));
}

} // namespace gp
