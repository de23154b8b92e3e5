#pragma once
// The app's persisted state: typed getters and writers of every preference, the lists of
// paired devices and gallery items, the window dimensions, the TLS identity, the storage
// folder of gallery files and whether this start moved the port. Built once by
// initPersistence and kept by the provider container.

#include "foundation/i18n/locale_preference.h"
#include "foundation/models/enums.h"
#include "foundation/preferences/credential_store.h"
#include "foundation/preferences/preferences_store.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace gp {

inline constexpr int kDefaultPort = 41283;
inline constexpr int kLegacyPort = 49283;
inline constexpr qint64 kDefaultPrimaryColor = 0xFFB8AA2E;
inline constexpr int kSchemaVersion = 3;

// The "locale" key as the locale machinery reads and writes it.
class StoredLocalePreference : public LocalePreference {
public:
    explicit StoredLocalePreference(PreferencesStore& store) : m_store(store) {}
    std::optional<QString> storedLocale() const override;
    QCoro::Task<> storeLocale(std::optional<QString> tag) override;

private:
    PreferencesStore& m_store;
};

class PersistenceService {
public:
    PersistenceService(std::shared_ptr<PreferencesStore> preferences,
                       std::shared_ptr<CredentialStore> credentials, QString storageFolder,
                       bool portMigrated, std::optional<QString> privateKey,
                       LocaleSettings& locales, int devicesToPairAgain = 0);

    PreferencesStore& preferences() const { return *m_preferences; }
    CredentialStore& credentials() const { return *m_credentials; }
    // Where received and imported gallery files lie ("<XDG data>/glanceport").
    const QString& storageFolder() const { return m_storageFolder; }
    // True when this start changed the port from 49283 (or none) to 41283.
    bool portMigrated() const { return m_portMigrated; }
    // How many paired devices knew the identity that this start had to replace, its key being
    // gone: they refuse this device until they pair again. 0 when the identity stayed.
    int devicesToPairAgain() const { return m_devicesToPairAgain; }

    // Settings, with the defaults and reading rules of each key.
    QString getDeviceName() const;
    int getPort() const;
    bool getMulticastScan() const;
    bool getMdnsScan() const;
    QString getMulticastGroup() const;
    std::optional<int> getMulticastPort() const;
    bool getFullNetScan() const;
    std::optional<QString> getScanIpRange() const;
    ThemeMode getThemeMode() const;
    std::optional<QColor> getPrimaryColor() const;
    // The locale whose tag is stored; none when none is stored or the tag names no locale.
    std::optional<AppLocale> getLocale() const;
    int getCaptureMode() const;
    int getGalleryZoom() const;
    bool getAutostart() const;
    bool getCloseToTray() const;
    bool getSaveRemoteCaptures() const;
    bool getPreviewCaptures() const;
    bool getIncludeCursor() const;
    bool getBlockUnpaired() const;
    bool getHideUnpaired() const;
    qint64 getHideDeviceTypes() const;
    bool isWelcomeCompleted() const;

    QCoro::Task<> storeDeviceName(QString name);
    QCoro::Task<> storePort(int port);
    QCoro::Task<> storeMulticastScan(bool on);
    QCoro::Task<> storeMdnsScan(bool on);
    QCoro::Task<> storeMulticastGroup(QString group);
    // None removes the key.
    QCoro::Task<> storeMulticastPort(std::optional<int> port);
    QCoro::Task<> storeFullNetScan(bool on);
    QCoro::Task<> storeScanIpRange(std::optional<QString> range);
    QCoro::Task<> storeThemeMode(ThemeMode mode);
    QCoro::Task<> storePrimaryColor(std::optional<QColor> color);
    // Switches the app's texts first (none: follow the device), then stores or removes the tag.
    QCoro::Task<> storeLocale(std::optional<AppLocale> locale);
    QCoro::Task<> storeCaptureMode(int mode);
    QCoro::Task<> storeGalleryZoom(int zoom);
    QCoro::Task<> storeAutostart(bool on);
    QCoro::Task<> storeCloseToTray(bool on);
    QCoro::Task<> storeSaveRemoteCaptures(bool on);
    QCoro::Task<> storePreviewCaptures(bool on);
    QCoro::Task<> storeIncludeCursor(bool on);
    QCoro::Task<> storeBlockUnpaired(bool on);
    QCoro::Task<> storeHideUnpaired(bool on);
    QCoro::Task<> storeHideDeviceTypes(qint64 bits);
    QCoro::Task<> storeWelcomeCompleted();

    // "devices": one JSON FavoriteDevice text per record; absent = empty. Read one element at a
    // time; elements that are not texts stay in the list through every write.
    QStringList getFavoriteDeviceTexts() const;
    QCoro::Task<> storeFavoriteDeviceTexts(QStringList texts);
    // "gallery_items": one JSON GalleryItem text per item; absent = empty. Read one element at
    // a time; elements that are not texts stay in the list through every write.
    QStringList getGalleryItemTexts() const;
    QCoro::Task<> storeGalleryItemTexts(QStringList texts);

    // "window_dimensions" as stored (a JSON object text), and the legacy doubles that are read
    // only when it is absent or unreadable.
    std::optional<QString> getWindowDimensions() const;
    QCoro::Task<> storeWindowDimensions(QString json);
    std::optional<double> getLegacyWindowX() const;
    std::optional<double> getLegacyWindowY() const;
    std::optional<double> getLegacyWindowWidth() const;
    std::optional<double> getLegacyWindowHeight() const;

    // The TLS identity. The private key was read from the credential store at start-up and is
    // kept in memory only.
    std::optional<QString> getPrivateKey() const { return m_privateKey; }
    std::optional<QString> getCertificate() const;
    std::optional<QString> getFingerprint() const;

private:
    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<CredentialStore> m_credentials;
    QString m_storageFolder;
    bool m_portMigrated;
    int m_devicesToPairAgain;
    std::optional<QString> m_privateKey;
    LocaleSettings& m_locales;
    StoredLocalePreference m_storedLocale;
};

// A port in 1..65535.
inline bool isValidPort(qint64 port) { return port >= 1 && port <= 65535; }

// The bit set of hidden device types: the OR of 1 << index of each type (index > 63 adds none).
qint64 deviceTypeBits(const QList<DeviceType>& types);

} // namespace gp
