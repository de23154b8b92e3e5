/*
 * Checks how language tags become app locales, with one table for stored tags, one for the
 * device's ordered list, and a round trip over kAllLocales. A single tag that cannot be matched
 * gives English, whereas in a device list such an entry is passed over and the next one is tried.
 */
#include "foundation/i18n/app_locale.h"

#include <gtest/gtest.h>

using namespace gp;

namespace {
struct TagCase {
    const char* name;
    QString text;
    AppLocale expected;
};
struct DeviceCase {
    const char* name;
    QStringList systemLocales;
    AppLocale expected;
};
} // namespace

TEST(LocaleTags, StoredTagsMatchALocale) {
    // Chinese has two locales, so a tag without a script takes the first of them, and "zh-TW" does
    // too because the region is not used to infer a script.
    const TagCase cases[] = {
        {"exact script", "zh-Hant", AppLocale::zhHant},
        {"underscore script", "zh_Hant", AppLocale::zhHant},
        {"chinese without script takes the first", "zh", AppLocale::zhHans},
        {"chinese region matches no locale", "zh-TW", AppLocale::zhHans},
        {"region of a single-locale language", "de-AT", AppLocale::de},
        {"numeric region", "es-419", AppLocale::es},
        {"plain language", "uk", AppLocale::uk},
        {"unsupported language", "xx", AppLocale::en},
        {"not a tag: upper-case language", "DE", AppLocale::en},
        {"not a tag: lower-case region", "de-at", AppLocale::en},
        {"not a tag: empty", "", AppLocale::en},
        {"not a tag: trailing text", "de-AT-x", AppLocale::en},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseLocaleTag(c.text), c.expected) << c.name;
}

TEST(LocaleTags, DeviceLocalesPickTheFirstSupportedOne) {
    // English counts as a supported match, so "en-US" wins over the "de-DE" after it. "zh-Hant"
    // alone finds its locale, but with a region added it falls to zhHans.
    const DeviceCase cases[] = {
        {"first supported wins", {"fr-CA", "de-DE"}, AppLocale::fr},
        {"english ends the search", {"en-US", "de-DE"}, AppLocale::en},
        {"unsupported is skipped", {"sw-KE", "de-DE"}, AppLocale::de},
        {"withdrawn code in", {"in-ID"}, AppLocale::id},
        {"withdrawn code mo", {"mo"}, AppLocale::ro},
        {"withdrawn code iw leads nowhere", {"iw-IL", "it-IT"}, AppLocale::it},
        {"script with a region", {"zh-Hant-TW"}, AppLocale::zhHans},
        {"script alone", {"zh-Hant"}, AppLocale::zhHant},
        {"platform spelling", {"pt_BR"}, AppLocale::pt},
        {"nothing supported", {"sw-KE", "xx"}, AppLocale::en},
        {"empty list", {}, AppLocale::en},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveDeviceLocale(c.systemLocales), c.expected) << c.name;
}

TEST(LocaleTags, TagsRoundTrip) {
    QStringList tags;
    for (AppLocale locale : kAllLocales) {
        tags.append(localeLanguageTag(locale));
        EXPECT_EQ(appLocaleFromTag(localeLanguageTag(locale)), locale);
        EXPECT_EQ(parseLocaleTag(localeLanguageTag(locale)), locale);
    }
    EXPECT_EQ(tags.join(' '), "en ar cs de el es fi fr id it ja ko nl pl pt ro ru sv tr uk zh-Hans "
                              "zh-Hant");
    // Strict, unlike parseLocaleTag, which turns the same "zh" into zhHans.
    EXPECT_EQ(appLocaleFromTag("zh"), std::nullopt);
    // Index 21 is the last of the 22 locales, matching zh-Hant at the end of the joined tags.
    EXPECT_EQ(supportedLocales().at(21).script(), QLocale::TraditionalChineseScript);
}
