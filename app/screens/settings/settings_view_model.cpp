/*
 * Turns the stored settings into rows for a page, and taps on those rows into stored changes,
 * dialogs and server restarts. table() builds the rows from the settings state and the current
 * texts; sections() and values() each hand out one part of it, joined by the row key, which also
 * picks the action in activate(). A flow does not write its result into the model: it stores
 * through the notifier, whose stateChanged makes the page read again. The flows are coroutines
 * that can outlive the model, so they copy whatever they use after a wait.
 */
#include "screens/settings/settings_view_model.h"

#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/providers/notifier.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/utils/link_addresses.h"
#include "foundation/utils/platform.h"
#include "screens/devices/device_dialogs.h"
#include "texts/translations.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <array>

namespace gp {

namespace {

const QString kSettingsViewModelLogger = QStringLiteral("Settings");
// Shown as it is, in every language.
const QString kAutostartFailed = QStringLiteral("Failed to edit autostart");
// How long applyThemeMode() waits after a theme is stored before it syncs the window's brightness.
constexpr std::chrono::milliseconds kBrightnessDelay{500};
// One order for several uses: the button names, the index in themeIndex() and chooseTheme(), and
// the cycle of nextThemeMode(). Reordering it moves all of them together.
constexpr std::array kThemeOrder{ThemeMode::light, ThemeMode::system, ThemeMode::dark};

// A switch row: its setting and its setter.
struct SwitchKey {
    // Must equal the key of the row in table(); a tap finds its setting by this text alone.
    const char* key;
    // Pointers to members let one loop in toggleSwitch() read a setting and call its setter, with
    // no branch for each key.
    bool SettingsState::*value;
    QCoro::Task<> (SettingsNotifier::*set)(bool);
};
// The "autostart" row is a switch too but has no entry here, because its flow must also apply the
// value to the system after storing it.
constexpr std::array kSwitches{
    SwitchKey{"includeCursor", &SettingsState::includeCursor, &SettingsNotifier::setIncludeCursor},
    SwitchKey{"previewCaptures", &SettingsState::previewCaptures,
              &SettingsNotifier::setPreviewCaptures},
    SwitchKey{"saveRemoteCaptures", &SettingsState::saveRemoteCaptures,
              &SettingsNotifier::setSaveRemoteCaptures},
    SwitchKey{"hideUnpaired", &SettingsState::hideUnpaired, &SettingsNotifier::setHideUnpaired},
    SwitchKey{"blockUnpaired", &SettingsState::blockUnpaired, &SettingsNotifier::setBlockUnpaired},
    SwitchKey{"closeToTray", &SettingsState::closeToTray, &SettingsNotifier::setCloseToTray},
};

// Gives every row the same six fields, so "checked" is there, as false, even on rows that are no
// switch; switchRow() overwrites it.
QVariantMap row(const QString& key, const QString& kind, const char* icon, const QString& title,
                const QString& subtitle = {}) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("checked"), false}};
}

QVariantMap section(const QString& title, const QVariantList& rows) {
    return {{QStringLiteral("title"), title}, {QStringLiteral("rows"), rows}};
}

// Runs on whether or not the page is still there; the failure shows only while it is.
QCoro::Task<> restartAndReport(ServerRestart restart, std::function<void(QString)> showError,
                               QPointer<QObject> page, std::optional<QString> alias,
                               std::optional<int> port) {
    // The parameters are taken by value so that they live in this coroutine's frame; references
    // into the model would dangle once the page is gone.
    auto restarted = restartServerAndDiscovery(std::move(restart), std::move(alias), port);
    const std::optional<QString> failure = co_await std::move(restarted);
    if (failure && page && showError)
        showError(*failure);
}

} // namespace

QColor effectiveAccentColor(std::optional<QColor> stored, std::optional<QColor> dynamic) {
    if (stored)
        return *stored;
    if (dynamic)
        return *dynamic;
    return QColor::fromRgba(kDefaultAccent);
}

QString accentSubtitle(std::optional<QColor> stored, const Translations& texts) {
    if (!stored)
        return texts.appearance().dynamic();
    // A stored default is not the same as none: it keeps the system's colour out in
    // effectiveAccentColor(). The whole ARGB value is compared, so the same red, green and blue
    // with another alpha counts as custom.
    if (stored->rgba() == kDefaultAccent)
        return texts.appearance().defaultColor();
    return texts.colorDialog().custom();
}

QString languageSubtitle(std::optional<AppLocale> stored, const LocaleSettings& locales) {
    if (!stored)
        return locales.currentTranslations()->languageChoice().languageSystem();
    // The name is taken from the language's own texts, not the current ones, so they are asked for
    // only once loaded.
    if (!locales.isLoaded(*stored))
        return {};
    return locales.translations(*stored)->languageChoice().languageName();
}

QString themeModeName(ThemeMode mode, const Translations& texts) {
    switch (mode) {
    case ThemeMode::light:
        return texts.appearance().light();
    case ThemeMode::dark:
        return texts.appearance().dark();
    case ThemeMode::system:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumeration.
        break;
    }
    return texts.appearance().themeSystem();
}

ThemeMode nextThemeMode(ThemeMode mode) {
    // The remainder wraps the cycle: dark is at index 2, and (2 + 1) % 3 is 0, which is light. A
    // mode that is not in the order gives light as well.
    for (std::size_t i = 0; i < kThemeOrder.size(); ++i)
        if (kThemeOrder[i] == mode)
            return kThemeOrder[(i + 1) % kThemeOrder.size()];
    return ThemeMode::light;
}

SettingsViewModel::SettingsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    // The settings notifier and the locales are used without a check and must be set; only the
    // server notifier may be null.
    connect(m_deps.settings, &NotifierBase::stateChanged, this, &SettingsViewModel::changed);
    if (m_deps.server)
        connect(m_deps.server, &NotifierBase::stateChanged, this, &SettingsViewModel::changed);
    // New texts raise both signals: sections() is announced by textsChanged alone, while the
    // title, the theme names and the translated subtitles in values() are announced by changed.
    // Connected first, textsChanged also goes out first.
    connect(m_deps.locales, &LocaleSettings::translationsChanged, this,
            &SettingsViewModel::textsChanged);
    connect(m_deps.locales, &LocaleSettings::translationsChanged, this,
            &SettingsViewModel::changed);
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::setDynamicPrimary(std::optional<QColor> primary) {
    // An equal colour raises no signal. A different one does even while a stored colour hides it,
    // and accentColor() then answers the same as before.
    if (primary == m_deps.dynamicPrimary)
        return;
    m_deps.dynamicPrimary = std::move(primary);
    emit changed();
}

QString SettingsViewModel::title() const {
    return m_deps.locales->currentTranslations()->settingsPage().settingsTitle();
}

QVariantMap SettingsViewModel::switchRow(const QString& key, const char* icon,
                                         const QString& title, bool checked) const {
    QVariantMap entry = row(key, QStringLiteral("switch"), icon, title);
    entry.insert(QStringLiteral("checked"), checked);
    return entry;
}

// Built afresh for each read, so there is no cached row to keep in step with the settings. A new
// row needs a key unique across all sections, because values() puts them into one map, and a
// matching case in toggleSwitch() or activate() before a tap on it does anything.
QVariantList SettingsViewModel::table() const {
    const SettingsState& s = m_deps.settings->state();
    const auto texts = m_deps.locales->currentTranslations();
    const QString entry = QStringLiteral("entry");

    QVariantList capture{
        switchRow("includeCursor", "capture", texts->captureTab().includeCursor(),
                  s.includeCursor),
        switchRow("previewCaptures", "visible", texts->settingsPage().showCapturePreview(),
                  s.previewCaptures)};
    // The platform decides only whether the row is listed; toggleSwitch() knows its key
    // everywhere.
    if (isDesktop())
        capture << switchRow("saveRemoteCaptures", "save",
                             texts->settingsSwitches().saveScreenshotsHere(), s.saveRemoteCaptures);

    const QVariantList network{
        row("deviceName", entry, "edit", texts->settingsPage().deviceName(), s.deviceName),
        row("port", entry, "wifi", texts->settingsPage().portAndDiscovery(),
            QString::number(s.port)),
        switchRow("hideUnpaired", "hidden", texts->settingsSwitches().hideUnpairedDevices(),
                  s.hideUnpaired),
        switchRow("blockUnpaired", "pairing", texts->settingsSwitches().blockPairingRequests(),
                  s.blockUnpaired),
        row("networkLog", entry, "history", texts->settingsPage().networkLogEntry())};

    const QVariantList colors{
        row("language", entry, "language", texts->languageChoice().language(),
            languageSubtitle(s.locale, *m_deps.locales)),
        row("theme", QStringLiteral("theme"), "brightness", texts->appearance().theme(),
            themeModeName(s.themeMode, *texts)),
        row("accent", QStringLiteral("accent"), "palette", texts->appearance().accentColor(),
            accentSubtitle(s.primaryColor, *texts))};

    QVariantList application;
    if (isDesktop())
        application << switchRow("autostart", "open", texts->settingsSwitches().autostart(),
                                 s.autostart)
                    << switchRow("closeToTray", "window", texts->settingsSwitches().keepRunning(),
                                 s.closeToTray);
    application << row("welcome", entry, "info", texts->settingsLinks().showWelcomeAgain())
                << row("feedback", entry, "link", texts->settingsLinks().sendFeedback())
                << row("homepage", entry, "home", texts->settingsLinks().homepage());

    return {section(texts->settingsPage().settingsCapture(), capture),
            section(texts->settingsPage().network(), network),
            section(texts->settingsPage().colorsAndUi(), colors),
            section(texts->settingsPage().application(), application)};
}

QVariantList SettingsViewModel::sections() const {
    QVariantList sections = table();
    for (QVariant& entry : sections) {
        // toMap() and toList() give copies, so each edited level has to be put back: the fields
        // into the row, the rows into the section, the section into the result.
        QVariantMap section = entry.toMap();
        QVariantList rows = section.value(QStringLiteral("rows")).toList();
        for (QVariant& row : rows) {
            QVariantMap fields = row.toMap();
            fields.remove(QStringLiteral("subtitle"));
            fields.remove(QStringLiteral("checked"));
            row = fields;
        }
        section.insert(QStringLiteral("rows"), rows);
        entry = section;
    }
    return sections;
}

QVariantMap SettingsViewModel::values() const {
    QVariantMap values;
    for (const QVariant& section : table())
        for (const QVariant& row : section.toMap().value(QStringLiteral("rows")).toList()) {
            const QVariantMap fields = row.toMap();
            // The section is dropped and the key alone finds the values; a repeated key would
            // replace the earlier row's. With port 5000 stored, "port" maps to the subtitle "5000"
            // and checked false.
            values.insert(fields.value(QStringLiteral("key")).toString(),
                          QVariantMap{{QStringLiteral("subtitle"),
                                       fields.value(QStringLiteral("subtitle"))},
                                      {QStringLiteral("checked"),
                                       fields.value(QStringLiteral("checked"))}});
        }
    return values;
}

QColor SettingsViewModel::accentColor() const {
    return effectiveAccentColor(m_deps.settings->state().primaryColor, m_deps.dynamicPrimary);
}

QStringList SettingsViewModel::themeNames() const {
    const auto texts = m_deps.locales->currentTranslations();
    QStringList names;
    for (const ThemeMode mode : kThemeOrder)
        names << themeModeName(mode, *texts);
    return names;
}

// The inverse of chooseTheme(): a stored system theme gives 1, the position of its name in
// themeNames(). A mode without a button gives -1.
int SettingsViewModel::themeIndex() const {
    const ThemeMode mode = m_deps.settings->state().themeMode;
    for (std::size_t i = 0; i < kThemeOrder.size(); ++i)
        if (kThemeOrder[i] == mode)
            return int(i);
    return -1;
}

// Lets activate() and chooseTheme(), which cannot wait, start a flow and return at once. Nothing
// ties the flow to the model's life from here on.
void SettingsViewModel::run(QCoro::Task<> task, const QString& what) {
    runDetached(std::move(task), what, kSettingsViewModelLogger);
}

// Answers whether the key belonged to a switch, so that activate() tries the other rows only after
// a false. The new value is the opposite of the stored one, not something the view passes in.
bool SettingsViewModel::toggleSwitch(const QString& key) {
    const SettingsState& s = m_deps.settings->state();
    if (key == QLatin1String("autostart")) {
        run(applyAutostart(!s.autostart), QStringLiteral("Changing autostart failed"));
        return true;
    }
    for (const SwitchKey& entry : kSwitches) {
        if (key == QLatin1String(entry.key)) {
            // With hideUnpaired stored as false, this reads false through the value pointer and
            // calls setHideUnpaired(true) through the setter pointer.
            run((m_deps.settings->*entry.set)(!(s.*entry.value)),
                QStringLiteral("Storing a setting failed"));
            return true;
        }
    }
    return false;
}

// A key that matches no row does nothing. The callbacks are called without a check, and an empty
// std::function throws when called, so each one used here must be set.
void SettingsViewModel::activate(const QString& key) {
    if (toggleSwitch(key))
        return;
    if (key == QLatin1String("deviceName")) {
        run(renameDevice(), QStringLiteral("Renaming the device failed"));
    } else if (key == QLatin1String("port")) {
        run(changePort(), QStringLiteral("Changing the port failed"));
    } else if (key == QLatin1String("networkLog")) {
        m_deps.openNetworkLog();
    } else if (key == QLatin1String("language")) {
        m_deps.openLanguage();
    } else if (key == QLatin1String("theme")) {
        // Steps from the stored mode, so a tap made before an earlier choice is stored starts from
        // the old one.
        run(applyThemeMode(nextThemeMode(m_deps.settings->state().themeMode)),
            QStringLiteral("Changing the theme failed"));
    } else if (key == QLatin1String("accent")) {
        m_deps.openAccentColor();
    } else if (key == QLatin1String("welcome")) {
        m_deps.showWelcome();
    } else if (key == QLatin1String("feedback")) {
        m_deps.openUrl(QString::fromLatin1(kContactUrl));
    } else if (key == QLatin1String("homepage")) {
        m_deps.openUrl(QString::fromLatin1(kHomepageUrl));
    }
}

void SettingsViewModel::chooseTheme(int index) {
    // Checked while still signed: -1 cast to std::size_t would become a huge index.
    if (index < 0 || index >= int(kThemeOrder.size()))
        return;
    run(applyThemeMode(kThemeOrder[std::size_t(index)]),
        QStringLiteral("Changing the theme failed"));
}

void SettingsViewModel::viewCompleted() {
    if (m_purgeQueued)
        return;
    // Set when the call is queued, not when it runs, so a second call before the event loop turns
    // adds nothing. It is never cleared.
    m_purgeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_deps.purgeOldTrash)
                m_deps.purgeOldTrash();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> SettingsViewModel::renameDevice() {
    // Serves only to tell later whether the model still exists. After the first wait the members
    // may be gone, so the copies below are used instead; the shared pointer also keeps the dialogs
    // alive while one is open.
    const QPointer<QObject> page(this);
    SettingsNotifier* settings = m_deps.settings;
    const std::shared_ptr<DeviceDialogs> dialogs = m_deps.dialogs;
    const std::function<bool()> serverRunning = m_deps.serverRunning;
    ServerRestart restart = m_deps.restart;
    std::function<void(QString)> showError = m_deps.showError;

    auto asked =
        dialogs->askName(m_deps.locales->currentTranslations()->settingsPage().deviceName(),
                         settings->state().deviceName);
    const std::optional<QString> name = co_await std::move(asked);
    // No name means the dialog gave no answer; an empty one is dropped too, so neither is stored
    // nor restarts the server.
    if (!name || name->isEmpty())
        co_return;
    // The same name while the server runs under it changes nothing; a stopped server starts.
    if (*name == settings->state().deviceName && serverRunning())
        co_return;
    // Stored before the restart and not taken back if that fails. The name is also passed on as
    // the alias, while no port is given.
    auto stored = settings->setDeviceName(*name);
    co_await std::move(stored);
    auto restarted = restartAndReport(std::move(restart), std::move(showError), page, *name,
                                      std::nullopt);
    co_await std::move(restarted);
}

QCoro::Task<> SettingsViewModel::changePort() {
    const QPointer<QObject> page(this);
    ServerRestart restart = m_deps.restart;
    std::function<void(QString)> showError = m_deps.showError;
    auto dialog = m_deps.openNetworkSettings();
    const std::optional<int> port = co_await std::move(dialog);
    if (!port)
        co_return;
    // The dialog has already stored the port, so only the restart is left. Unlike renameDevice(),
    // this has no shortcut for an unchanged value.
    auto restarted =
        restartAndReport(std::move(restart), std::move(showError), page, std::nullopt, *port);
    co_await std::move(restarted);
}

QCoro::Task<> SettingsViewModel::restartServerAndDiscovery(std::optional<QString> alias,
                                                          std::optional<int> port) {
    auto restarted =
        restartAndReport(m_deps.restart, m_deps.showError, QPointer<QObject>(this),
                         std::move(alias), port);
    co_await std::move(restarted);
}

QCoro::Task<> SettingsViewModel::applyThemeMode(ThemeMode mode) {
    // Typed as the model, unlike the page pointers of the other flows, because m_brightness is
    // used after the wait.
    const QPointer<SettingsViewModel> self(this);
    const TimerFactory timers = m_deps.timers;
    const std::function<void()> sync = m_deps.syncBrightness;
    auto stored = m_deps.settings->setThemeMode(mode);
    co_await std::move(stored);
    if (!timers || !sync)
        co_return;
    // The title bar follows the new theme once its colours have changed over: one sync after
    // the last choice, also when the page was left meanwhile (the sync asks for the root).
    if (self) {
        // Stopping the pending wait leaves one sync for a run of quick choices: with themes stored
        // at 0 and 200 ms, the first timer is stopped and the sync comes at about 700 ms. The weak
        // pointer gives null when there is no earlier timer left.
        if (const std::shared_ptr<OneShotTimer> previous = self->m_brightness.lock())
            previous->stop();
    }
    std::shared_ptr<OneShotTimer> timer = timers();
    if (self)
        self->m_brightness = timer;
    // The callback owns the timer: the model has only a weak pointer and the local one ends with
    // this coroutine, so without the capture the timer would be gone before it fired. The lambda
    // is mutable so that it can move that pointer out.
    timer->start(kBrightnessDelay, [timer, sync]() mutable {
        sync();
        // The timer holds this call: it goes once the call has returned.
        QTimer::singleShot(0, QCoreApplication::instance(), [spent = std::move(timer)] {});
    });
}

QCoro::Task<> SettingsViewModel::applyAutostart(bool on) {
    const QPointer<QObject> page(this);
    std::function<QCoro::Task<bool>(bool)> enable = m_deps.setAutostartEnabled;
    std::function<void(QString)> showError = m_deps.showError;
    // The setting is the wanted state: it stays stored even when the system refuses it, and
    // every start applies it again.
    auto stored = m_deps.settings->setAutostart(on);
    co_await std::move(stored);
    // Called through the local copy on purpose of lifetime: if the function is a coroutine lambda,
    // its captures live in the function object, which must last until the wait below is over.
    auto applied = enable(on);
    const bool done = co_await std::move(applied);
    if (!done && page && showError)
        showError(kAutostartFailed);
}

} // namespace gp
