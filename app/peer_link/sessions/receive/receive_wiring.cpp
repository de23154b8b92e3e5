#include "peer_link/sessions/receive/receive_wiring.h"

#include "foundation/devices/favorites_provider.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/network_log.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "peer_link/requests/pending_captures.h"
#include "texts/translations.h"

namespace gp {

ReceiveSessionServices receiveSessionServices(ProviderContainer& container) {
    ProviderContainer* c = &container;
    ReceiveSessionServices services;
    services.favorites = [c] { return c->read<FavoritesProvider>().state(); };
    services.storageFolder = [c] { return c->read<PersistenceProvider>().storageFolder(); };
    services.previewCaptures = [c] { return c->read<SettingsProvider>().state().previewCaptures; };
    services.gallery = [c]() -> GalleryNotifier& { return c->read<GalleryProvider>(); };
    services.progress = [c]() -> ProgressNotifier& { return c->read<ProgressProvider>(); };
    services.networkLog = [c](const QString& line) {
        c->read<NetworkLogProvider>().addNetworkLogLine(line);
    };
    services.screens = [c]() -> ReceiveScreens& { return c->read<ReceiveScreensProvider>(); };
    services.sendSessions = [c]() -> SendSessionCanceller& {
        return c->read<SendSessionCancellerProvider>();
    };
    services.captureAwaited = [c](const QString& recordId) {
        return c->read<PendingCapturesProvider>().awaits(recordId);
    };
    services.uploadArriving = [c](const QString& recordId) {
        c->read<PendingCapturesProvider>().uploadArrived(recordId);
    };
    services.addedNoticeTexts = [] {
        const auto texts = currentTranslations();
        return std::make_pair(texts->notices().screenshotAdded(), texts->notices().show());
    };
    services.notEnoughSpaceText = [] { return currentTranslations()->notices().notEnoughSpace(); };
    return services;
}

} // namespace gp
