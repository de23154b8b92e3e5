#pragma once
// The approval page of a pairing request: who asks, and the user's answer. Approve saves the
// record and answers true only while the requester still waits; every other way out answers
// false (the page's own screen answers false once the page has gone, however it went).

// moc cannot parse the record mappings; it needs none of them.
#ifndef Q_MOC_RUN
#include "foundation/models/device.h"
#include "foundation/providers/provider_container.h"
#endif

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace gp {

class Navigator;

// Compact when the height left below the bar is under 550 px.
bool pairingPageCompact(double height);

class PairingRequestViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY changed FINAL)
    Q_PROPERTY(QString address READ address CONSTANT FINAL)
    Q_PROPERTY(QString iconName READ iconName CONSTANT FINAL)

public:
    struct Notices {
        std::function<void(QString)> showInfo;
        std::function<void(QString)> showError;
    };

    // The container and the navigator outlive the page, or are checked before use.
    PairingRequestViewModel(ProviderContainer& container, Navigator* navigator,
                            FavoriteDevice candidate, Notices notices, QObject* parent = nullptr);

    QString name() const { return m_record.displayName(); }
    QString address() const { return m_record.ip; }
    QString iconName() const;
    const FavoriteDevice& record() const { return m_record; }

    Q_INVOKABLE bool compactFor(double height) const { return pairingPageCompact(height); }
    Q_INVOKABLE void approve();
    Q_INVOKABLE void decline();
    Q_INVOKABLE void advanced();

    QCoro::Task<> runApprove();
    QCoro::Task<> runAdvanced();

signals:
    void changed();

private:
    void close();

    ProviderContainer& m_container;
    QPointer<Navigator> m_navigator;
    FavoriteDevice m_record;
    Notices m_notices;
    bool m_approving = false;
};

} // namespace gp
