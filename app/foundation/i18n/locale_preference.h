#pragma once
// The stored language choice: the preferences store keeps it under "locale" as a tag and
// implements this interface; the locale machinery applies and changes it.

#include "foundation/i18n/locale_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace gp {

class LocalePreference {
public:
    virtual ~LocalePreference() = default;
    // The stored "locale" text; none when the app follows the system.
    virtual std::optional<QString> storedLocale() const = 0;
    // Stores the tag; none removes the key. A failed write fails the task.
    virtual QCoro::Task<> storeLocale(std::optional<QString> tag) = 0;
};

// At start: a stored tag is applied, otherwise the system's locale is followed.
QCoro::Task<> applyLocalePreference(LocaleSettings& settings, const LocalePreference& preference);

// The user's language choice: none follows the system and removes the stored tag; a locale
// becomes current and is stored as its tag. The texts switch before the store is written.
QCoro::Task<> storeLocaleChoice(LocaleSettings& settings, LocalePreference& preference,
                                std::optional<AppLocale> locale);

} // namespace gp
