#pragma once
// What the receive session reaches outside the server: the paired devices, the storage folder,
// the gallery, progress, the network log, the screens and the send side. Production wiring
// reads them from the provider container; tests hand in fakes.

#include "foundation/models/device.h"
#include "foundation/timing/one_shot_timer.h"
#include "gallery/store/gallery_notifier.h"
#include "peer_link/sessions/progress/progress_notifier.h"

#include <functional>

namespace gp {

// The follow-up after a session shows its result through these; the screens implement them.
class ReceiveScreens {
public:
    virtual ~ReceiveScreens() = default;
    // Whether the root navigator's context is still mounted.
    virtual bool isRootMounted() const = 0;
    virtual void popToFirstRoute() = 0;
    virtual void openImageViewer(QList<GalleryItem> items, QString sourceId, int initialIndex) = 0;
    // An information notice with one action button; the texts are already translated.
    virtual void showInfoSnackBar(QString text, QString actionLabel,
                                  std::function<void()> action) = 0;
};

class NoReceiveScreens final : public ReceiveScreens {
public:
    bool isRootMounted() const override { return false; }
    void popToFirstRoute() override {}
    void openImageViewer(QList<GalleryItem>, QString, int) override {}
    void showInfoSnackBar(QString, QString, std::function<void()>) override {}
};

struct ReceiveScreensProvider {
    using Value = ReceiveScreens;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<NoReceiveScreens>();
    }
};

// The send side of the cancel route: a peer that receives files from this device may stop the
// send session it receives.
class SendSessionCanceller {
public:
    virtual ~SendSessionCanceller() = default;
    // Cancels the send session whose remote session id is `remoteSessionId` when it sends to
    // `remoteIp` and is still sending; answers whether it did.
    virtual bool cancelSendSessionOfReceiver(const QString& remoteSessionId,
                                             const QString& remoteIp) = 0;
};

class NoSendSessions final : public SendSessionCanceller {
public:
    bool cancelSendSessionOfReceiver(const QString&, const QString&) override { return false; }
};

// The app's send sessions (made with them).
struct SendSessionCancellerProvider {
    using Value = SendSessionCanceller;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

struct ReceiveSessionServices {
    std::function<QList<FavoriteDevice>()> favorites;
    std::function<QString()> storageFolder;
    std::function<bool()> previewCaptures;
    std::function<GalleryNotifier&()> gallery;
    std::function<ProgressNotifier&()> progress;
    std::function<void(const QString&)> networkLog;
    std::function<ReceiveScreens&()> screens;
    std::function<SendSessionCanceller&()> sendSessions;
    // The translated notice text and its button.
    std::function<std::pair<QString, QString>()> addedNoticeTexts;
    TimerFactory timers = systemTimerFactory();
    std::function<DateTime()> now = &DateTime::now;
};

} // namespace gp
