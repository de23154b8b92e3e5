#pragma once
// The "Port" dialog: the server port and the three discovery methods. Its fields and switches
// change only the dialog until it is saved ("OK", or Enter in a field); a save stores every
// value in a fixed order and closes the dialog with the stored port.
//
//   std::optional<int> port = co_await showNetworkSettingsDialog(navigator, settings, notices);
//
// none when cancelled or dismissed.

#ifndef Q_MOC_RUN
#include "foundation/settings/settings_state.h"
#endif

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace gp {

class Navigator;
class NoticeHost;
class SettingsNotifier;

// The port field's text as the port to store: trimmed and decimal, 41283 when it is no number
// or lies outside 1..65535.
int dialogPort(const QString& text);
// The group field's text split at ":": the group unchanged, and the multicast port when a
// second part is a port in 1..65535. Parts after the second are ignored.
std::pair<QString, std::optional<int>> dialogMulticastGroup(const QString& text);
// The group text the dialog starts with: the group, and ":port" when one is stored.
QString multicastGroupText(const SettingsState& settings);

class NetworkSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString portText READ portText NOTIFY changed FINAL)
    Q_PROPERTY(QString groupText READ groupText NOTIFY changed FINAL)
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY changed FINAL)
    Q_PROPERTY(bool multicastOn READ multicastOn NOTIFY changed FINAL)
    Q_PROPERTY(bool mdnsOn READ mdnsOn NOTIFY changed FINAL)
    Q_PROPERTY(bool scanOn READ scanOn NOTIFY changed FINAL)

public:
    struct Dependencies {
        SettingsNotifier* settings = nullptr;
        // The error notice, shown only while the root is there.
        std::function<void(QString)> showError;
        // Closes the dialog with the stored port.
        std::function<void(int)> close;
    };

    NetworkSettingsViewModel(const SettingsState& initial, Dependencies dependencies,
                             QObject* parent = nullptr);

    QString portText() const { return m_portText; }
    QString groupText() const { return m_groupText; }
    QString rangeText() const { return m_rangeText; }
    bool multicastOn() const { return m_multicast; }
    bool mdnsOn() const { return m_mdns; }
    bool scanOn() const { return m_scan; }

    // Keeps the digits of what was typed and answers them, for the field to show.
    Q_INVOKABLE QString editPort(const QString& text);
    Q_INVOKABLE void setGroupText(const QString& text);
    Q_INVOKABLE void setRangeText(const QString& text);
    Q_INVOKABLE void setMulticastOn(bool on);
    Q_INVOKABLE void setMdnsOn(bool on);
    Q_INVOKABLE void setScanOn(bool on);

    // "OK" and Enter in any field: the first starts the save, later ones do nothing.
    Q_INVOKABLE void submit();
    QCoro::Task<> save();

public slots:
    // The dialog has closed: the save stops at its next step.
    void dialogClosed() { m_closed = true; }

signals:
    void changed();

private:
    Dependencies m_deps;
    QString m_portText;
    QString m_groupText;
    QString m_rangeText;
    bool m_multicast;
    bool m_mdns;
    bool m_scan;
    bool m_saving = false;
    bool m_closed = false;
};

QCoro::Task<std::optional<int>> showNetworkSettingsDialog(Navigator& navigator,
                                                          SettingsNotifier& settings,
                                                          QPointer<NoticeHost> notices);

} // namespace gp
