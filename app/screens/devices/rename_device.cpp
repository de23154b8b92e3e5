/*
 * Asks for a new name, saves it, restarts the server under it and then searches for devices again.
 * It works on its own copy of the callbacks.
 */
#include "screens/devices/rename_device.h"

#include "foundation/app_error.h"
#include "foundation/i18n/locale_settings.h"
#include "texts/translations.h"

namespace gp {

QCoro::Task<> renameThisDevice(RenameDevice rename) {
    const QString current = rename.deviceName();
    const int port = rename.port();
    auto asked =
        rename.dialogs->askName(currentTranslations()->settingsPage().deviceName(), current);
    const std::optional<QString> name = co_await std::move(asked);
    if (!name || name->isEmpty() || *name == current)
        co_return;
    // Each task is made apart from its await: this compiler mishandles temporaries there.
    auto named = rename.setDeviceName(*name);
    co_await std::move(named);
    std::optional<QString> failure;
    try {
        auto restart = rename.restartServer(*name, port);
        const auto server = co_await std::move(restart);
        // The server's own alias and port are stored, as they may differ from those requested;
        // without a server the settings stay as they are.
        if (server) {
            auto alias = rename.setDeviceName(server->alias);
            co_await std::move(alias);
            auto stored = rename.setPort(server->port);
            co_await std::move(stored);
        }
    } catch (const std::exception& e) {
        // The new name remains saved even though the restart failed.
        failure = errorText(e);
    }
    if (failure) {
        rename.dialogs->showError(*failure);
        co_return;
    }
    // Cleared first, so the list holds only what is found from now on.
    rename.clearNearbyDevices();
    rename.startScan();
}

} // namespace gp
