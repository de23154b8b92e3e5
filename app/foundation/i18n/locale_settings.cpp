/*
 * Holds the built texts of each loaded locale and which locale is current, and signals changes of
 * either. A switch first runs loadLocale, which builds the texts unless they are there, and then
 * apply, which records the locale and emits the signals, so a locale becomes current only once its
 * texts are loaded. Requests for a locale already being loaded wait on the same LocaleLoad in
 * m_loading. The free functions work on one shared object made at first use.
 */
#include "foundation/i18n/locale_settings.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/plural_rules.h"
#include "texts/translations.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QLocale>

namespace gp {

LocaleSettings::LocaleSettings(std::shared_ptr<TextModules> modules, SystemLocales systemLocales,
                               QObject* parent)
    : QObject(parent), m_modules(std::move(modules)), m_systemLocales(std::move(systemLocales)) {
    // Built at once, without waiting, so that currentTranslations has texts to return from the
    // start and at() finds its fallback.
    m_translations[kBaseLocale] = buildTranslations(*m_modules, kBaseLocale);
    // The system announces a changed locale to the application object.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

LocaleSettings::~LocaleSettings() = default;

std::shared_ptr<const Translations> LocaleSettings::currentTranslations() const {
    if (auto found = translations(currentAppLocale()))
        return found;
    return m_translations.at(kBaseLocale);
}

AppLocale LocaleSettings::currentAppLocale() const {
    // Before the first locale is applied the locale is undefined ("und"), which matches en.
    return m_current ? *m_current : matchLocale(QStringLiteral("und"), {}, {});
}

std::shared_ptr<const Translations> LocaleSettings::translations(AppLocale locale) const {
    const auto it = m_translations.find(locale);
    return it == m_translations.end() ? nullptr : it->second;
}

AppLocale LocaleSettings::resolveDeviceLocale() const {
    return gp::resolveDeviceLocale(m_systemLocales ? m_systemLocales() : QStringList());
}

QCoro::Task<> LocaleSettings::loadLocale(AppLocale locale) {
    if (isLoaded(locale))
        co_return;
    if (const auto pending = m_loading.find(locale); pending != m_loading.end()) {
        // This copy of the pointer keeps the load alive while waiting, since the loading call
        // erases its map entry before it signals.
        const std::shared_ptr<LocaleLoad> load = pending->second;
        co_await qCoro(load.get(), &LocaleLoad::finished);
        if (load->failure)
            throw AppError(*load->failure);
        co_return;
    }

    const auto load = std::make_shared<LocaleLoad>();
    m_loading[locale] = load;
    std::shared_ptr<const Translations> loaded;
    try {
        loaded = co_await loadTranslations(*m_modules, locale);
    } catch (const std::exception& e) {
        // Leaving the locale out of the loading set lets a later call try again.
        m_loading.erase(locale);
        // The failure is set before the signal, because waiters read it when they resume and throw
        // an error of their own.
        load->failure = errorText(e);
        emit load->finished();
        throw;
    }
    // The entry goes and the texts are in place before the signal, so a resumed waiter finds the
    // locale loaded.
    m_loading.erase(locale);
    replaceTranslations(locale, std::move(loaded));
    emit load->finished();
}

QCoro::Task<> LocaleSettings::loadAllLocales() {
    for (AppLocale locale : kAllLocales)
        co_await loadLocale(locale);
}

QCoro::Task<> LocaleSettings::setAppLocale(AppLocale locale) {
    co_await loadLocale(locale);
    apply(locale, false);
}

QCoro::Task<> LocaleSettings::useDeviceLocale() {
    const AppLocale locale = resolveDeviceLocale();
    co_await loadLocale(locale);
    apply(locale, true);
}

QCoro::Task<> LocaleSettings::applyStoredLocale(QString tag) {
    co_await setAppLocale(parseLocaleTag(tag));
}

// The rule is part of the built texts, so the locale is built a second time with it. The overrides
// of the earlier texts are carried over, as they would otherwise be lost.
QCoro::Task<> LocaleSettings::setPluralResolver(AppLocale locale, PluralRule rule) {
    co_await loadLocale(locale);
    TextOverrides overrides;
    if (auto old = translations(locale))
        overrides = old->metadata().overrides;
    auto rebuilt =
        co_await loadTranslations(*m_modules, locale, std::move(rule), std::move(overrides));
    replaceTranslations(locale, std::move(rebuilt));
}

void LocaleSettings::apply(AppLocale locale, bool followDevice) {
    // Set before the early return: choosing the locale that is already current must still start or
    // stop following the system.
    m_followDevice = followDevice;
    if (m_current == locale)
        return;
    m_current = locale;
    emit currentLocaleChanged(locale);
    emit translationsChanged();
}

void LocaleSettings::replaceTranslations(AppLocale locale,
                                         std::shared_ptr<const Translations> translations) {
    m_translations[locale] = std::move(translations);
    // Texts loaded for a locale that is not yet current are stored silently; apply announces them
    // when the switch comes.
    if (locale == currentAppLocale())
        emit translationsChanged();
}

bool LocaleSettings::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees the events of other objects too, hence the check of
    // the receiver. The task runs detached because an event filter cannot wait, and the event is
    // still passed on.
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance() &&
        m_followDevice)
        runDetached(useDeviceLocale(), QStringLiteral("Following the system locale failed"));
    return QObject::eventFilter(watched, event);
}

LocaleSettings& localeSettings() {
    // Never deleted, so the object stays usable while other static objects are destroyed at exit.
    static LocaleSettings* settings = new LocaleSettings(
        std::make_shared<LibraryTextModules>(), [] { return QLocale::system().uiLanguages(); });
    return *settings;
}

std::shared_ptr<const Translations> currentTranslations() {
    return localeSettings().currentTranslations();
}

AppLocale currentAppLocale() {
    return localeSettings().currentAppLocale();
}

QCoro::Task<> installPluralRules(LocaleSettings& settings) {
    for (AppLocale locale : kAllLocales) {
        // en and de keep the rule they were built with. The other 20 locales are loaded one after
        // another, then rebuilt with the rule for their language code, so both Chinese locales ask
        // for "zh".
        if (locale == AppLocale::en || locale == AppLocale::de)
            continue;
        co_await settings.setPluralResolver(locale, pluralResolverFor(languageCode(locale)));
    }
}

} // namespace gp
