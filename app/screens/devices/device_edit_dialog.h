#pragma once
// The dialog that edits a stored device's shown name and permissions. It never stores
// anything: the caller stores what it answers.
//
//   auto edited = co_await showDeviceEditDialog(navigator, record);
//   if (edited) ... // the record with editedAlias, allowCapture and hideDevice as chosen
//
// It answers none when cancelled or dismissed.

// moc cannot parse the record mappings; it needs none of them.
#ifndef Q_MOC_RUN
#include "foundation/models/device.h"
#endif

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace gp {

class Navigator;

QCoro::Task<std::optional<FavoriteDevice>> showDeviceEditDialog(Navigator& navigator,
                                                                FavoriteDevice record);

// The dialog's state: the shown name and its editing, and the two permissions.
class DeviceEditViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString shownName READ shownName NOTIFY changed FINAL)
    Q_PROPERTY(bool editing READ editing NOTIFY changed FINAL)
    Q_PROPERTY(bool allowCapture READ allowCapture NOTIFY changed FINAL)
    Q_PROPERTY(bool hideDevice READ hideDevice NOTIFY changed FINAL)
    // Off the desktops this device is never captured: the box is unticked and disabled.
    Q_PROPERTY(bool captureAvailable READ captureAvailable CONSTANT FINAL)
    // The capture box's label, marked with " *" where capture is unavailable, and the note that
    // the mark refers to.
    Q_PROPERTY(QString captureLabel READ captureLabel NOTIFY changed FINAL)
    Q_PROPERTY(QString unavailableNote READ unavailableNote NOTIFY changed FINAL)

public:
    DeviceEditViewModel(FavoriteDevice record, bool desktop, QObject* parent = nullptr);

    QString shownName() const { return m_shownName; }
    bool editing() const { return m_editing; }
    bool allowCapture() const { return m_captureAvailable && m_allowCapture; }
    bool hideDevice() const { return m_hideDevice; }
    bool captureAvailable() const { return m_captureAvailable; }
    QString captureLabel() const;
    QString unavailableNote() const;

    Q_INVOKABLE void startEditing();
    // The field's text, trimmed, becomes the shown name; an empty one returns to the device's
    // own name and clears the edited name.
    Q_INVOKABLE void finishEditing(const QString& text);
    Q_INVOKABLE void setAllowCapture(bool on);
    Q_INVOKABLE void setHideDevice(bool on);
    // "OK": finishes an edit in progress with `fieldText`, then hands the record on.
    Q_INVOKABLE void accept(const QString& fieldText);

    // The record as the dialog would answer it now.
    FavoriteDevice result() const;
    std::function<void(FavoriteDevice)> onAccepted;

signals:
    void changed();

private:
    FavoriteDevice m_record;
    QString m_shownName;
    bool m_editing = false;
    bool m_edited;
    bool m_allowCapture;
    bool m_hideDevice;
    bool m_captureAvailable;
};

} // namespace gp
