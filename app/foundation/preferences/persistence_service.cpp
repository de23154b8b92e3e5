/*
 * Turns the typed calls of the app into reads and writes of single keys in the shared
 * PreferencesStore. The getters look their key up in the store at every call and put a default, or
 * none, in place of a value that is absent, of the wrong type or, for some keys, out of range. The
 * writers hand back the store's own task, so a failed write reaches the caller that awaits it. The
 * locale takes a longer way: it goes through the locale machinery, which gets at the same store
 * through a small adapter. The private key is the exception to live reads, being held in memory.
 */
#include "foundation/preferences/persistence_service.h"

#include "foundation/preferences/preference_keys.h"

namespace gp {

namespace k = prefkeys;

namespace {
QString key(const char* name) { return QString::fromLatin1(name); }
} // namespace

// The adapter is built from the member, not from the parameter, which has been moved from by then.
// This relies on m_preferences being declared before m_storedLocale, and on a store that is not
// null. The locale settings are held by reference and must outlive the service.
PersistenceService::PersistenceService(std::shared_ptr<PreferencesStore> preferences,
                                       std::shared_ptr<CredentialStore> credentials,
                                       QString storageFolder, bool portMigrated,
                                       std::optional<QString> privateKey,
                                       LocaleSettings& locales, int devicesToPairAgain)
    : m_preferences(std::move(preferences)), m_credentials(std::move(credentials)),
      m_storageFolder(std::move(storageFolder)), m_portMigrated(portMigrated),
      m_devicesToPairAgain(devicesToPairAgain),
      m_privateKey(std::move(privateKey)), m_locales(locales), m_storedLocale(*m_preferences) {}

// Gives the tag as stored, without checking that it names a locale; getLocale makes that check for
// its own callers.
std::optional<QString> StoredLocalePreference::storedLocale() const {
    return m_store.getString(key(k::locale));
}

QCoro::Task<> StoredLocalePreference::storeLocale(std::optional<QString> tag) {
    // No tag is kept as a missing key rather than an empty text, so that storedLocale then returns
    // none.
    if (!tag)
        return m_store.remove(key(k::locale));
    return m_store.setString(key(k::locale), std::move(*tag));
}


// --- settings getters ---------------------------------------------------------------------

QString PersistenceService::getDeviceName() const {
    // The fallback covers an absent or wrongly typed value only; a stored empty name is returned
    // as it is.
    return m_preferences->getString(key(k::alias)).value_or(QStringLiteral("My Device"));
}

// The range is checked on the 64-bit value, before the cast. A stored 4294967297 would narrow to
// port 1; here it fails the check and reads as 41283, as 0 and 70000 do.
int PersistenceService::getPort() const {
    const auto port = m_preferences->getInt(key(k::port));
    return port && isValidPort(*port) ? static_cast<int>(*port) : kDefaultPort;
}

bool PersistenceService::getMulticastScan() const {
    // A value of another type counts as absent: the text "false" is no bool, so it reads as true
    // here.
    return m_preferences->getBool(key(k::multicastScan)).value_or(true);
}

bool PersistenceService::getMdnsScan() const {
    return m_preferences->getBool(key(k::mdnsScan)).value_or(true);
}

// The stored text is returned unchecked; whether it is a usable group address is for the caller to
// find out.
QString PersistenceService::getMulticastGroup() const {
    return m_preferences->getString(key(k::multicastGroup))
        .value_or(QStringLiteral("224.0.0.192"));
}

// Unlike getPort, an absent or out-of-range value gives none instead of a default, so the caller
// decides which port to use.
std::optional<int> PersistenceService::getMulticastPort() const {
    const auto port = m_preferences->getInt(key(k::multicastPort));
    if (port && isValidPort(*port))
        return static_cast<int>(*port);
    return std::nullopt;
}

bool PersistenceService::getFullNetScan() const {
    return m_preferences->getBool(key(k::fullNetScan)).value_or(true);
}

std::optional<QString> PersistenceService::getScanIpRange() const {
    return m_preferences->getString(key(k::scanIpRange));
}

ThemeMode PersistenceService::getThemeMode() const {
    const auto text = m_preferences->getString(key(k::themeMode));
    if (!text)
        return ThemeMode::system;
    // A name that matches no theme mode, such as one edited by hand, falls back just as a missing
    // one does.
    return enumFromName<ThemeMode>(*text).value_or(ThemeMode::system);
}

// None means that no colour was chosen; kDefaultPrimaryColor is not filled in here. The mask also
// accepts a colour written as a negative number: -1 becomes 0xFFFFFFFF, opaque white.
std::optional<QColor> PersistenceService::getPrimaryColor() const {
    const auto argb = m_preferences->getInt(key(k::primaryColor));
    if (!argb)
        return std::nullopt;
    // Only the low 32 bits carry the colour.
    return QColor::fromRgba(static_cast<QRgb>(static_cast<quint64>(*argb) & 0xFFFFFFFFu));
}

std::optional<AppLocale> PersistenceService::getLocale() const {
    const auto tag = m_preferences->getString(key(k::locale));
    return tag ? appLocaleFromTag(*tag) : std::nullopt;
}

namespace {
// The store holds 64-bit integers, so a value beyond int gives the fallback instead of wrapping:
// 2147483648 yields `fallback`, not a negative number.
int intOr(const PreferencesStore& store, const char* name, int fallback) {
    const auto value = store.getInt(key(name));
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(*value);
}
} // namespace

// Only the int range is checked for these two; a number that stands for no known mode or zoom
// still reaches the caller.
int PersistenceService::getCaptureMode() const { return intOr(*m_preferences, k::captureMode, 0); }
int PersistenceService::getGalleryZoom() const { return intOr(*m_preferences, k::galleryZoom, 0); }

bool PersistenceService::getAutostart() const {
    return m_preferences->getBool(key(k::autostart)).value_or(false);
}
bool PersistenceService::getCloseToTray() const {
    return m_preferences->getBool(key(k::closeToTray)).value_or(true);
}
bool PersistenceService::getSaveRemoteCaptures() const {
    return m_preferences->getBool(key(k::saveRemoteCaptures)).value_or(false);
}
bool PersistenceService::getPreviewCaptures() const {
    return m_preferences->getBool(key(k::previewCaptures)).value_or(true);
}
bool PersistenceService::getIncludeCursor() const {
    return m_preferences->getBool(key(k::includeCursor)).value_or(true);
}
bool PersistenceService::getBlockUnpaired() const {
    return m_preferences->getBool(key(k::blockUnpaired)).value_or(false);
}
bool PersistenceService::getHideUnpaired() const {
    return m_preferences->getBool(key(k::hideUnpaired)).value_or(false);
}
// The bits are laid out as deviceTypeBits makes them; 0, also the default, hides no type.
qint64 PersistenceService::getHideDeviceTypes() const {
    return m_preferences->getInt(key(k::hideDeviceTypes)).value_or(0);
}
bool PersistenceService::isWelcomeCompleted() const {
    return m_preferences->getBool(key(k::welcomeCompleted)).value_or(false);
}

// --- settings writers ---------------------------------------------------------------------

QCoro::Task<> PersistenceService::storeDeviceName(QString name) {
    return m_preferences->setString(key(k::alias), std::move(name));
}
// The port is written unchecked, since the range rule is applied on reading: after storing 0,
// getPort gives 41283.
QCoro::Task<> PersistenceService::storePort(int port) {
    return m_preferences->setInt(key(k::port), port);
}
QCoro::Task<> PersistenceService::storeMulticastScan(bool on) {
    return m_preferences->setBool(key(k::multicastScan), on);
}
QCoro::Task<> PersistenceService::storeMdnsScan(bool on) {
    return m_preferences->setBool(key(k::mdnsScan), on);
}
QCoro::Task<> PersistenceService::storeMulticastGroup(QString group) {
    return m_preferences->setString(key(k::multicastGroup), std::move(group));
}
QCoro::Task<> PersistenceService::storeMulticastPort(std::optional<int> port) {
    // Removing the key is what makes getMulticastPort return none again.
    if (!port)
        return m_preferences->remove(key(k::multicastPort));
    return m_preferences->setInt(key(k::multicastPort), *port);
}
QCoro::Task<> PersistenceService::storeFullNetScan(bool on) {
    return m_preferences->setBool(key(k::fullNetScan), on);
}
QCoro::Task<> PersistenceService::storeScanIpRange(std::optional<QString> range) {
    if (!range)
        return m_preferences->remove(key(k::scanIpRange));
    return m_preferences->setString(key(k::scanIpRange), std::move(*range));
}
QCoro::Task<> PersistenceService::storeThemeMode(ThemeMode mode) {
    return m_preferences->setString(key(k::themeMode), enumName(mode));
}
QCoro::Task<> PersistenceService::storePrimaryColor(std::optional<QColor> color) {
    if (!color)
        return m_preferences->remove(key(k::primaryColor));
    // rgba() is unsigned, so the stored number is never negative: opaque red, 0xFFFF0000, is
    // written as 4294901760 and getPrimaryColor reads the same colour back.
    return m_preferences->setInt(key(k::primaryColor), static_cast<qint64>(color->rgba()));
}

QCoro::Task<> PersistenceService::storeLocale(std::optional<AppLocale> locale) {
    // The tag is written through m_storedLocale, under the same key that getLocale reads. Writing
    // that key directly would leave the texts on screen in the old language.
    return storeLocaleChoice(m_locales, m_storedLocale, locale);
}

QCoro::Task<> PersistenceService::storeCaptureMode(int mode) {
    return m_preferences->setInt(key(k::captureMode), mode);
}
QCoro::Task<> PersistenceService::storeGalleryZoom(int zoom) {
    return m_preferences->setInt(key(k::galleryZoom), zoom);
}
QCoro::Task<> PersistenceService::storeAutostart(bool on) {
    return m_preferences->setBool(key(k::autostart), on);
}
QCoro::Task<> PersistenceService::storeCloseToTray(bool on) {
    return m_preferences->setBool(key(k::closeToTray), on);
}
QCoro::Task<> PersistenceService::storeSaveRemoteCaptures(bool on) {
    return m_preferences->setBool(key(k::saveRemoteCaptures), on);
}
QCoro::Task<> PersistenceService::storePreviewCaptures(bool on) {
    return m_preferences->setBool(key(k::previewCaptures), on);
}
QCoro::Task<> PersistenceService::storeIncludeCursor(bool on) {
    return m_preferences->setBool(key(k::includeCursor), on);
}
QCoro::Task<> PersistenceService::storeBlockUnpaired(bool on) {
    return m_preferences->setBool(key(k::blockUnpaired), on);
}
QCoro::Task<> PersistenceService::storeHideUnpaired(bool on) {
    return m_preferences->setBool(key(k::hideUnpaired), on);
}
QCoro::Task<> PersistenceService::storeHideDeviceTypes(qint64 bits) {
    return m_preferences->setInt(key(k::hideDeviceTypes), bits);
}
// This class can only set the flag; it reads false again once the key is gone, as after the
// store's clearAll.
QCoro::Task<> PersistenceService::storeWelcomeCompleted() {
    return m_preferences->setBool(key(k::welcomeCompleted), true);
}

// --- lists, window, identity --------------------------------------------------------------

QStringList PersistenceService::getFavoriteDeviceTexts() const {
    // One element of another type must not hide every paired device (their peers would be
    // refused) nor be dropped with them at the next write.
    return m_preferences->getStringListElements(key(k::devices)).value_or(QStringList{});
}
// Replaces all the stored texts, so the caller passes the full list and a record left out is lost.
// Elements of other types move behind the texts: storing "c" over ["a", 5, "b"] leaves ["c", 5].
QCoro::Task<> PersistenceService::storeFavoriteDeviceTexts(QStringList texts) {
    return m_preferences->setStringListKeepingOthers(key(k::devices), std::move(texts));
}
QStringList PersistenceService::getGalleryItemTexts() const {
    return m_preferences->getStringListElements(key(k::galleryItems)).value_or(QStringList{});
}
QCoro::Task<> PersistenceService::storeGalleryItemTexts(QStringList texts) {
    return m_preferences->setStringListKeepingOthers(key(k::galleryItems), std::move(texts));
}

// The text is not parsed here, so the caller must handle one that is not valid JSON.
std::optional<QString> PersistenceService::getWindowDimensions() const {
    return m_preferences->getString(key(k::windowDimensions));
}
QCoro::Task<> PersistenceService::storeWindowDimensions(QString json) {
    return m_preferences->setString(key(k::windowDimensions), std::move(json));
}
// Each of the four legacy values can be missing on its own. Whole numbers are accepted as doubles,
// and there is no writer for them here.
std::optional<double> PersistenceService::getLegacyWindowX() const {
    return m_preferences->getDouble(key(k::windowPosX));
}
std::optional<double> PersistenceService::getLegacyWindowY() const {
    return m_preferences->getDouble(key(k::windowPosY));
}
std::optional<double> PersistenceService::getLegacyWindowWidth() const {
    return m_preferences->getDouble(key(k::windowWidth));
}
std::optional<double> PersistenceService::getLegacyWindowHeight() const {
    return m_preferences->getDouble(key(k::windowHeight));
}

// Read from the store at each call, whereas getPrivateKey returns the copy made at start-up:
// replacing the identity in the store during a run would leave the two out of step.
std::optional<QString> PersistenceService::getCertificate() const {
    return m_preferences->getString(key(k::cert));
}
std::optional<QString> PersistenceService::getFingerprint() const {
    return m_preferences->getString(key(k::fingerprint));
}

// Types with index 0 and 2 give 1 | 4 = 5. A repeated type changes nothing and an empty list gives
// 0.
qint64 deviceTypeBits(const QList<DeviceType>& types) {
    quint64 bits = 0;
    for (const auto type : types) {
        const auto index = static_cast<unsigned>(type);
        // Shifting a 64-bit value by 64 or more is undefined, so larger indexes are skipped. A
        // negative enum value turns into a large unsigned one and is skipped too.
        if (index <= 63)
            bits |= quint64(1) << index;
    }
    // Index 63 sets the sign bit and makes the result negative, so test single bits rather than
    // comparing with 0.
    return static_cast<qint64>(bits);
}

} // namespace gp
