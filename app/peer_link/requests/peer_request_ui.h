#pragma once
// What peer requests show to the user, through the app's root navigator: the screens implement
// this and mount it with the root; while none is mounted nothing is shown.

#include "foundation/providers/provider_container.h"
#include "peer_link/routes/pairing_request_page.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace gp {

class PeerRequestUi {
public:
    virtual ~PeerRequestUi() = default;
    // Whether the root navigator's context is mounted now.
    virtual bool isRootMounted() const = 0;
    // A confirmation sheet in a modal bottom sheet: true from its button, none when dismissed.
    virtual QCoro::Task<std::optional<bool>>
    showConfirmSheet(QString title, QString message, QString confirmText, bool destructive) = 0;
    virtual void showInfoNotice(const QString& message) = 0;
    virtual void showErrorNotice(const QString& message) = 0;
};

class UnmountedPeerRequestUi final : public PeerRequestUi {
public:
    bool isRootMounted() const override { return false; }
    QCoro::Task<std::optional<bool>> showConfirmSheet(QString, QString, QString, bool) override {
        co_return std::nullopt;
    }
    void showInfoNotice(const QString&) override {}
    void showErrorNotice(const QString&) override {}
};

// Hands each call to the screens mounted at the time of the call, if any.
class MountedPeerRequestUi final : public PeerRequestUi {
public:
    explicit MountedPeerRequestUi(std::shared_ptr<RootNavigatorRegistry> registry)
        : m_registry(std::move(registry)) {}
    bool isRootMounted() const override {
        const auto ui = m_registry->peerRequestUi();
        return ui && ui->isRootMounted();
    }
    QCoro::Task<std::optional<bool>> showConfirmSheet(QString title, QString message,
                                                      QString confirmText,
                                                      bool destructive) override {
        const auto ui = m_registry->peerRequestUi();
        if (!ui)
            co_return std::nullopt;
        auto answer = ui->showConfirmSheet(title, message, confirmText, destructive);
        co_return co_await std::move(answer);
    }
    void showInfoNotice(const QString& message) override {
        if (const auto ui = m_registry->peerRequestUi())
            ui->showInfoNotice(message);
    }
    void showErrorNotice(const QString& message) override {
        if (const auto ui = m_registry->peerRequestUi())
            ui->showErrorNotice(message);
    }

private:
    std::shared_ptr<RootNavigatorRegistry> m_registry;
};

struct PeerRequestUiProvider {
    using Value = PeerRequestUi;
    static std::shared_ptr<Value> create(ProviderContainer& container) {
        return std::make_shared<MountedPeerRequestUi>(
            container.readShared<RootNavigatorProvider>());
    }
};

} // namespace gp
