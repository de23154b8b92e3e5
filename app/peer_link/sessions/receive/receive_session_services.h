#pragma once
// What the receive session reaches outside the server: the paired devices, the storage folder,
// the gallery, progress, the network log, the screens and the send side. Production wiring
// reads them from the provider container; tests hand in fakes.

#include "foundation/models/device.h"
#include "foundation/timing/one_shot_timer.h"
#include "gallery/store/gallery_notifier.h"
#include "peer_link/routes/pairing_request_page.h"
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
    // An error notice; the text is shown as it is.
    virtual void showErrorSnackBar(const QString& message) = 0;
};

// Hands each call to the screens mounted at the time of the call, if any.
class MountedReceiveScreens final : public ReceiveScreens {
public:
    explicit MountedReceiveScreens(std::shared_ptr<RootNavigatorRegistry> registry)
        : m_registry(std::move(registry)) {}
    bool isRootMounted() const override {
        const auto screens = m_registry->receiveScreens();
        return screens && screens->isRootMounted();
    }
    void popToFirstRoute() override {
        if (const auto screens = m_registry->receiveScreens())
            screens->popToFirstRoute();
    }
    void openImageViewer(QList<GalleryItem> items, QString sourceId, int initialIndex) override {
        if (const auto screens = m_registry->receiveScreens())
            screens->openImageViewer(std::move(items), std::move(sourceId), initialIndex);
    }
    void showInfoSnackBar(QString text, QString actionLabel,
                          std::function<void()> action) override {
        if (const auto screens = m_registry->receiveScreens())
            screens->showInfoSnackBar(std::move(text), std::move(actionLabel), std::move(action));
    }
    void showErrorSnackBar(const QString& message) override {
        if (const auto screens = m_registry->receiveScreens())
            screens->showErrorSnackBar(message);
    }

private:
    std::shared_ptr<RootNavigatorRegistry> m_registry;
};

struct ReceiveScreensProvider {
    using Value = ReceiveScreens;
    static std::shared_ptr<Value> create(ProviderContainer& container) {
        return std::make_shared<MountedReceiveScreens>(
            container.readShared<RootNavigatorProvider>());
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
    // Whether this device awaits a screenshot it asked of the paired device whose record has
    // this id: only then is a session of that device taken. Unset: none is awaited.
    std::function<bool(const QString& recordId)> captureAwaited;
    // A paired device's upload was confirmed: its id of this device's record of it.
    std::function<void(const QString& recordId)> uploadArriving;
    // The translated notice text and its button.
    std::function<std::pair<QString, QString>()> addedNoticeTexts;
    // The translated notice of a receive that the full disk stopped.
    std::function<QString()> notEnoughSpaceText;
    TimerFactory timers = systemTimerFactory();
    std::function<DateTime()> now = &DateTime::now;
};

} // namespace gp
