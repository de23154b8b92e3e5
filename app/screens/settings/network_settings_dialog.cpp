/*
 * Edits a private copy of the network settings and writes it back only on a save. Typing and
 * switching change the model's fields alone; `save` parses them, stores them one at a time and
 * closes the popup with the port. Closing the popup in between sets a flag, or destroys the model,
 * and the save then stops before its next write, keeping what is already stored. The opening
 * function waits for the popup to go and answers from a holder that only a completed save fills.
 */
#include "screens/settings/network_settings_dialog.h"

#include "discovery/scan/scan_targets.h"
#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/navigation/navigator.h"
#include "screens/notices/notice_host.h"
#include "texts/translations.h"

#include <memory>

namespace gp {

namespace {
// Parsing into 64 bits lets a number too large for a port, such as 70000, reach the range check;
// one too large even for that fails to parse. Both give none.
std::optional<int> portIn(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || !isValidPort(value))
        return std::nullopt;
    return int(value);
}
} // namespace

int dialogPort(const QString& text) { return portIn(text.trimmed()).value_or(kDefaultPort); }

// "group:5000:x" gives "group" and 5000, while "group" and "group:" give no port. Splitting an
// empty text still yields one empty part, so `first()` is valid.
std::pair<QString, std::optional<int>> dialogMulticastGroup(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    return {parts.first(), parts.size() >= 2 ? portIn(parts.at(1)) : std::nullopt};
}

// The inverse of `dialogMulticastGroup`, so saving an untouched field stores the same group and
// port again.
QString multicastGroupText(const SettingsState& s) {
    return s.multicastPort ? s.multicastGroup + QLatin1Char(':') + QString::number(*s.multicastPort)
                           : s.multicastGroup;
}

NetworkSettingsViewModel::NetworkSettingsViewModel(const SettingsState& initial,
                                                   Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_portText(QString::number(initial.port)),
      m_groupText(multicastGroupText(initial)), m_rangeText(initial.scanIpRange.value_or(QString())),
      m_multicast(initial.multicastScan), m_mdns(initial.mdnsScan), m_scan(initial.fullNetScan) {}

// Typing "4a12" keeps "412". If the field held "412" and a letter is added, nothing changes here
// and no signal is sent, so the view needs the returned text to drop the letter.
QString NetworkSettingsViewModel::editPort(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    if (digits != m_portText) {
        m_portText = digits;
        emit changed();
    }
    return digits;
}

void NetworkSettingsViewModel::setGroupText(const QString& text) {
    m_groupText = text;
    emit changed();
}

void NetworkSettingsViewModel::setRangeText(const QString& text) {
    m_rangeText = text;
    emit changed();
}

void NetworkSettingsViewModel::setMulticastOn(bool on) {
    m_multicast = on;
    emit changed();
}

void NetworkSettingsViewModel::setMdnsOn(bool on) {
    m_mdns = on;
    emit changed();
}

void NetworkSettingsViewModel::setScanOn(bool on) {
    m_scan = on;
    emit changed();
}

void NetworkSettingsViewModel::submit() {
    // The guarded pointer is passed as a parameter so that it lives in the coroutine's frame and
    // not in the temporary lambda.
    runDetached(
        [](QPointer<NetworkSettingsViewModel> self) -> QCoro::Task<> {
            if (self)
                co_await self->save();
        }(this),
        QStringLiteral("Saving the network settings failed"), QStringLiteral("Settings"));
}

QCoro::Task<> NetworkSettingsViewModel::save() {
    // Enter in a field and "OK" may both arrive: two saves would interleave their writes.
    if (m_saving || m_closed)
        co_return;
    // Set before the first await, so a second submit that arrives during a write already finds it.
    m_saving = true;
    const QPointer<NetworkSettingsViewModel> self(this);
    const Dependencies deps = m_deps;
    SettingsNotifier& settings = *deps.settings;
    // The fields are read once, before the first await; edits made while the writes run do not get
    // into this save.
    const int port = dialogPort(m_portText);
    const std::pair<QString, std::optional<int>> parsedGroup = dialogMulticastGroup(m_groupText);
    const QString group = parsedGroup.first;
    const std::optional<int> multicastPort = parsedGroup.second;
    const QString range = m_rangeText.trimmed();
    const bool multicast = m_multicast, mdns = m_mdns, scan = m_scan;
    // Each step runs only while the dialog is still shown.
    const auto shown = [&self] { return self && !self->m_closed; };
    try {
        co_await settings.setPort(port);
        if (!shown())
            co_return;
        co_await settings.setMulticastGroup(group);
        if (!shown())
            co_return;
        co_await settings.setMulticastPort(multicastPort);
        if (!shown())
            co_return;
        co_await settings.setMulticastScan(multicast);
        if (!shown())
            co_return;
        co_await settings.setMdnsScan(mdns);
        if (!shown())
            co_return;
        co_await settings.setFullNetScan(scan);
        if (!shown())
            co_return;
        // The range is checked last, when the other values are already stored. One that does not
        // parse is reported and the stored range stays as it was, yet the dialog still closes
        // below with the port.
        if (!range.isEmpty() && !parseIpRange(range)) {
            if (deps.showError)
                deps.showError(currentTranslations()->networkDialog().invalidIpRange());
        } else {
            // g++ 12 [conditional-await]
            std::optional<QString> storedRange;
            // An empty field stores none, which clears an earlier range.
            if (!range.isEmpty())
                storedRange = range;
            co_await settings.setScanIpRange(storedRange);
            if (!shown())
                co_return;
        }
    } catch (const std::exception& e) {
        // A write that failed: the user sees why, and may try again.
        if (self)
            self->m_saving = false;
        if (deps.showError)
            deps.showError(errorText(e));
        co_return;
    }
    // Reached after an invalid range as well, but not after a failed write or an early close.
    if (deps.close)
        deps.close(port);
}

QCoro::Task<std::optional<int>> showNetworkSettingsDialog(Navigator& navigator,
                                                          SettingsNotifier& settings,
                                                          QPointer<NoticeHost> notices) {
    // The answer is kept here: the dialog and its model go once it has closed.
    auto stored = std::make_shared<std::optional<int>>();
    auto popup = std::make_shared<QPointer<QObject>>();
    NetworkSettingsViewModel::Dependencies deps;
    deps.settings = &settings;
    deps.showError = [notices](QString message) {
        if (notices)
            showErrorSnackBar(*notices, message);
    };
    // The port is put in the holder before the popup is told to close, since closing lets the
    // waiting coroutine below go on and read it.
    deps.close = [stored, popup](int port) {
        *stored = port;
        if (*popup)
            QMetaObject::invokeMethod(popup->data(), "close");
    };
    auto model = std::make_unique<NetworkSettingsViewModel>(settings.state(), std::move(deps));
    QObject* dialog = navigator.createPopup(
        QUrl(QStringLiteral("qrc:/qt/qml/Glanceport/App/screens/settings/NetworkSettingsDialog.qml")),
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model.get())}});
    *popup = dialog;
    // Connected before the popup is shown, so no close can be missed; the flag it sets is what
    // stops a running save.
    QObject::connect(dialog, SIGNAL(closed()), model.get(), SLOT(dialogClosed()));
    // The popup now owns the model, which is why the answer must not live in the model.
    model.release()->setParent(dialog);
    auto shown = navigator.showPopup(dialog);
    co_await std::move(shown);
    // Still none when the popup closed without a save reaching its end.
    co_return *stored;
}

} // namespace gp
