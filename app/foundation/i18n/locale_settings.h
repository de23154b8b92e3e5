#pragma once
// The app's locale: which locales are loaded, which one is current, and whether it follows
// the system. Every text the user sees is read through currentTranslations().

#include "foundation/i18n/app_locale.h"
#include "foundation/i18n/text_modules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace gp {

class Translations;

// One load in progress; later callers of the same load wait for its end.
class LocaleLoad : public QObject {
    Q_OBJECT
public:
    std::optional<QString> failure;
signals:
    void finished();
};

class LocaleSettings : public QObject {
    Q_OBJECT
public:
    // The system's preferred locales, best first, as tags ("de-DE", "zh-Hant-TW").
    using SystemLocales = std::function<QStringList()>;

    LocaleSettings(std::shared_ptr<TextModules> modules, SystemLocales systemLocales,
                   QObject* parent = nullptr);
    ~LocaleSettings() override;

    // The translations of the current locale; English while that locale is not loaded.
    std::shared_ptr<const Translations> currentTranslations() const;
    // The current locale; none before a locale was first applied (texts are English then).
    std::optional<AppLocale> currentLocale() const { return m_current; }
    AppLocale currentAppLocale() const;
    bool followsDeviceLocale() const { return m_followDevice; }
    bool isLoaded(AppLocale locale) const { return m_translations.count(locale) > 0; }
    std::shared_ptr<const Translations> translations(AppLocale locale) const;
    AppLocale resolveDeviceLocale() const;

    // Makes the locale's translations available. A caller that comes while the same locale is
    // loading waits for that load and shares its outcome; a failed load can be tried again.
    QCoro::Task<> loadLocale(AppLocale locale);
    // Every locale, one after another, in order.
    QCoro::Task<> loadAllLocales();
    // Loads the locale, makes it current and stops following the system.
    QCoro::Task<> setAppLocale(AppLocale locale);
    // Makes the system's best match current and follows the system from then on.
    QCoro::Task<> useDeviceLocale();
    // The stored "locale" text: parsed as a tag, then set as with setAppLocale.
    QCoro::Task<> applyStoredLocale(QString tag);
    // Loads the locale, then rebuilds its object with the rule (keeping its overrides).
    QCoro::Task<> setPluralResolver(AppLocale locale, PluralRule rule);

signals:
    // The current locale changed.
    void currentLocaleChanged(gp::AppLocale locale);
    // The object that currentTranslations() answers may read differently now.
    void translationsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(AppLocale locale, bool followDevice);
    void replaceTranslations(AppLocale locale, std::shared_ptr<const Translations> translations);

    std::shared_ptr<TextModules> m_modules;
    SystemLocales m_systemLocales;
    std::map<AppLocale, std::shared_ptr<const Translations>> m_translations;
    std::map<AppLocale, std::shared_ptr<LocaleLoad>> m_loading;
    std::optional<AppLocale> m_current;
    bool m_followDevice = false;
};

// The app-wide instance: modules beside the app library, the platform's preferred locales.
LocaleSettings& localeSettings();
std::shared_ptr<const Translations> currentTranslations();
AppLocale currentAppLocale();

// Gives every locale but en and de its language's plural rule (the CLDR rule, the fallback rule
// only for a language without one), one after another; this loads their texts. A locale that
// cannot be loaded fails the task.
QCoro::Task<> installPluralRules(LocaleSettings& settings);

} // namespace gp
