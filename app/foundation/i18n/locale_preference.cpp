/*
 * Connects the stored language choice with the locale settings, at start and when the user changes
 * it.
 */
#include "foundation/i18n/locale_preference.h"

namespace gp {

QCoro::Task<> applyLocalePreference(LocaleSettings& settings, const LocalePreference& preference) {
    if (const auto tag = preference.storedLocale())
        co_await settings.applyStoredLocale(*tag);
    else
        co_await settings.useDeviceLocale();
}

QCoro::Task<> storeLocaleChoice(LocaleSettings& settings, LocalePreference& preference,
                                std::optional<AppLocale> locale) {
    if (!locale) {
        co_await settings.useDeviceLocale();
        co_await preference.storeLocale(std::nullopt);
        co_return;
    }
    // A failed load throws here, before the store is touched, so the earlier tag stays stored.
    co_await settings.setAppLocale(*locale);
    co_await preference.storeLocale(localeLanguageTag(*locale));
}

} // namespace gp
