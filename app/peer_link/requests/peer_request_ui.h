#pragma once
// What peer requests show to the user, through the app's root navigator: the screens implement
// this; until a root navigator is mounted nothing is shown.

#include "foundation/providers/provider_container.h"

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

struct PeerRequestUiProvider {
    using Value = PeerRequestUi;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<UnmountedPeerRequestUi>();
    }
};

} // namespace gp
