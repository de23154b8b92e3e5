#pragma once
// What the settings page opens, over the app's providers and the root's navigator: each does
// nothing (or answers none) while no root is mounted.

#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace gp {

// The "Port" dialog; the stored port after a save, none when cancelled. The caller restarts
// the server with it.
QCoro::Task<std::optional<int>> openNetworkSettingsDialog(ProviderContainer& container);
// The language dialog; it closes itself after a choice.
void openLanguageDialog(ProviderContainer& container);
// The accent colour dialog with the stored colour; true for "OK", none otherwise.
QCoro::Task<std::optional<bool>> openAccentColorDialog(ProviderContainer& container);

} // namespace gp
