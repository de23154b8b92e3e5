#pragma once
// The capture mode the capture tab shows: one value for the whole process, starting from the
// stored mode, so that the user's choice survives a restart. Requests to peers read the
// settings' value; captures of this machine read this one.

#include "foundation/providers/provider_container.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/capture/device_cards.h"

namespace gp {

struct SelectedCaptureMode {
    int mode = 0; // 0 screen, 1 window
};

struct SelectedCaptureModeProvider {
    using Value = SelectedCaptureMode;
    static std::shared_ptr<Value> create(ProviderContainer& container) {
        return std::make_shared<SelectedCaptureMode>(SelectedCaptureMode{
            startingCaptureMode(container.read<SettingsProvider>().state().captureMode)});
    }
};

} // namespace gp
