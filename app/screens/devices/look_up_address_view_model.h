#pragma once
// The look-up dialog: asks the device at a typed address for its description, announcing this
// machine to it, and on an answer closes and asks that device to pair. While a look-up runs
// the field and the submit button are disabled; a failure shows until a later look-up succeeds.

#include "foundation/models/device.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace gp {

class LookUpAddressViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString portHint READ portHint CONSTANT FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    Q_PROPERTY(bool failed READ failed NOTIFY changed FINAL)

public:
    struct Dependencies {
        std::function<int()> portSetting;
        // The device's description with the announce on; none when no device answered as the
        // device it claims to be.
        std::function<QCoro::Task<std::optional<Device>>(QString ip, int port)> fetchDeviceInfo;
        // Closes this dialog.
        std::function<void()> close;
        // Pairing with the confirmation sheet; goes on after the dialog has gone.
        std::function<QCoro::Task<>(Device)> pair;
    };

    explicit LookUpAddressViewModel(Dependencies dependencies, QObject* parent = nullptr);

    QString portHint() const;
    bool busy() const { return m_busy; }
    bool failed() const { return m_failed; }

    Q_INVOKABLE void submit(const QString& text);
    QCoro::Task<> lookUp(QString text);

public slots:
    // The dialog has closed: an answer that comes later is dropped.
    void dialogClosed() { m_closed = true; }

signals:
    void changed();

private:
    void setState(bool busy, bool failed);

    Dependencies m_deps;
    bool m_busy = false;
    bool m_failed = false;
    bool m_closed = false;
};

} // namespace gp
