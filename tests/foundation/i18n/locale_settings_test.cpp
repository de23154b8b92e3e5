#include "foundation/app_error.h"
#include "foundation/i18n/locale_preference.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/i18n/plural_rules.h"
#include "support/gate.h"
#include "support/test_env.h"
#include "texts/tr.h"
#include "texts/translations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

namespace {

std::unique_ptr<LocaleSettings> realSettings(QStringList systemLocales = {}) {
    return std::make_unique<LocaleSettings>(std::make_shared<LibraryTextModules>(),
                                            [systemLocales] { return systemLocales; });
}

// The real modules behind a gate that the test opens, so a load stays in progress until then;
// the first `failures` loads fail once the gate opens.
class GatedModules : public TextModules {
public:
    test::Gate gate;
    int failures = 0;
    int loads = 0;

    QCoro::Task<> load(AppLocale locale) override {
        ++loads;
        co_await gate;
        if (failures > 0) {
            --failures;
            throw AppError(QStringLiteral("module unavailable"));
        }
        co_await m_real.load(locale);
    }
    bool isLoaded(AppLocale locale) const override { return m_real.isLoaded(locale); }
    std::unique_ptr<Translations> construct(AppLocale locale, PluralRule rule,
                                            TextOverrides overrides) const override {
        return m_real.construct(locale, std::move(rule), std::move(overrides));
    }

private:
    LibraryTextModules m_real;
};

// Runs a load to its end and records what the caller saw when its task completed.
struct LoadCaller {
    bool done = false;
    bool loadedWhenDone = false;
    QString failure;
    QCoro::Task<> run(LocaleSettings& settings, AppLocale locale) {
        try {
            co_await settings.loadLocale(locale);
        } catch (const AppError& e) {
            failure = e.message();
        }
        loadedWhenDone = settings.isLoaded(locale);
        done = true;
    }
};

QString failureOf(QCoro::Task<>&& task) {
    try {
        runTask(std::move(task));
    } catch (const AppError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(LocaleSettings, StartsEnglishAndSwitchesToALoadedLocale) {
    auto settings = realSettings();
    EXPECT_EQ(settings->currentLocale(), std::nullopt);
    EXPECT_EQ(settings->currentAppLocale(), AppLocale::en);
    EXPECT_FALSE(settings->followsDeviceLocale());
    EXPECT_EQ(settings->currentTranslations()->languageChoice().languageName(), "English");

    runTask(settings->setAppLocale(AppLocale::de));
    const auto de = settings->currentTranslations();
    EXPECT_EQ(de->metadata().locale, AppLocale::de);
    EXPECT_EQ(de->languageChoice().languageName(), "Deutsch");
    EXPECT_EQ(de->pairing().pairWith("Büro"), "Mit Büro koppeln?");
    // A text German does not carry reads in English.
    EXPECT_EQ(de->welcome().next(), "Next");
    EXPECT_EQ(de->appTitle(), "Glanceport");
}

TEST(LocaleSettings, EveryLocaleLoadsWithItsOwnName) {
    auto settings = realSettings();
    runTask(settings->loadAllLocales());
    const QStringList expected{
        "English",    "العربية",    "Čeština",          "Deutsch",  "Ελληνικά", "Español",
        "Suomi",      "Français",   "Bahasa Indonesia", "Italiano", "日本語",   "한국어",
        "Nederlands", "Polski",     "Português",        "Română",   "Русский",  "Svenska",
        "Türkçe",     "Українська", "简体中文",         "繁體中文"};
    QStringList names;
    for (AppLocale locale : kAllLocales) {
        ASSERT_TRUE(settings->isLoaded(locale)) << localeLanguageTag(locale).toStdString();
        EXPECT_EQ(settings->translations(locale)->metadata().locale, locale);
        names.append(settings->translations(locale)->languageChoice().languageName());
    }
    EXPECT_EQ(names, expected);
}

TEST(LocaleSettings, PluralFormsFollowTheInstalledRules) {
    auto settings = realSettings();
    runTask(installFallbackPluralRules(*settings));
    EXPECT_FALSE(settings->isLoaded(AppLocale::de));
    runTask(settings->loadLocale(AppLocale::de));

    const auto text = [&](AppLocale locale, int n) {
        return settings->translations(locale)->notices().imagesAdded(n).toStdString();
    };
    const struct {
        AppLocale locale;
        int n;
        std::string expected;
    } rows[] = {
        {AppLocale::en, 0, "0 images added to Gallery"},
        {AppLocale::en, 1, "1 image added to Gallery"},
        {AppLocale::en, 2, "2 images added to Gallery"},
        {AppLocale::de, 1, "1 Bild zur Galerie hinzugefügt"},
        {AppLocale::de, 0, "0 Bilder zur Galerie hinzugefügt"},
        // Czech has a few form for 3; it is never shown.
        {AppLocale::cs, 3, "3 obrázků přidáno do Galerie"},
        {AppLocale::cs, 1, "1 obrázek přidán do Galerie"},
        // Arabic: 0 takes its zero form, 2 the other form rather than the dual.
        {AppLocale::ar, 0, "تمت إضافة 0 صورة إلى المعرض"},
        {AppLocale::ar, 1, "تمت إضافة صورة واحدة (1) إلى المعرض"},
        {AppLocale::ar, 2, "تمت إضافة 2 صورة إلى المعرض"},
        // Only the other form: 1 takes it too.
        {AppLocale::ja, 1, "1 写真がギャラリーに追加されました"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(text(row.locale, row.n), row.expected)
            << localeLanguageTag(row.locale).toStdString() << " " << row.n;
    EXPECT_EQ(settings->translations(AppLocale::cs)->selection().filesSelected(3).toStdString(),
              "Vybráno 3 souborů");
}

TEST(LocaleSettings, ARebuiltLocaleHasFreshSectionsAndTheNewRule) {
    auto settings = realSettings();
    runTask(settings->loadLocale(AppLocale::cs));
    const auto before = settings->translations(AppLocale::cs);
    // Without a rule of its own, Czech uses its language's built-in rule.
    EXPECT_EQ(before->notices().imagesAdded(3), "3 obrázky přidány do Galerie");
    const auto* oldSection = &before->notices();

    QSignalSpy changes(settings.get(), &LocaleSettings::translationsChanged);
    runTask(settings->setPluralResolver(AppLocale::cs, fallbackPluralRule));
    const auto after = settings->translations(AppLocale::cs);
    EXPECT_NE(after, before);
    EXPECT_NE(&after->notices(), oldSection);
    EXPECT_EQ(after->notices().imagesAdded(3), "3 obrázků přidáno do Galerie");
    EXPECT_EQ(before->notices().imagesAdded(3), "3 obrázky přidány do Galerie");
    EXPECT_EQ(changes.count(), 0) << "cs is not the current locale";

    // Chinese without a rule of its own looks up the zh rule: one form only.
    runTask(settings->loadLocale(AppLocale::zhHant));
    EXPECT_EQ(settings->translations(AppLocale::zhHant)->notices().imagesAdded(1),
              "1 張圖片已加入圖庫");
}

TEST(LocaleSettings, AMissingModuleFailsTheTaskAndTheAppStaysEnglish) {
    QTemporaryDir emptyFolder;
    LocaleSettings settings(std::make_shared<LibraryTextModules>(emptyFolder.path()),
                            [] { return QStringList(); });
    QSignalSpy changes(&settings, &LocaleSettings::currentLocaleChanged);

    EXPECT_TRUE(
        failureOf(settings.setAppLocale(AppLocale::fr)).startsWith("Failed to load texts of fr"));
    EXPECT_EQ(settings.currentAppLocale(), AppLocale::en);
    EXPECT_EQ(settings.currentTranslations()->languageChoice().languageName(), "English");
    EXPECT_FALSE(settings.isLoaded(AppLocale::fr));
    EXPECT_EQ(changes.count(), 0);
    // The start-up step that installs the plural rules fails with it.
    EXPECT_FALSE(failureOf(installFallbackPluralRules(settings)).isEmpty());

    // Once the module is there, the same locale loads.
    const QString name = LibraryTextModules::fileName(AppLocale::fr);
    ASSERT_TRUE(
        QFile::copy(LibraryTextModules::defaultFolder() + "/" + name, emptyFolder.filePath(name)));
    runTask(settings.setAppLocale(AppLocale::fr));
    EXPECT_EQ(settings.currentTranslations()->languageChoice().languageName(), "Français");
    EXPECT_EQ(changes.count(), 1);
}

TEST(LocaleSettings, ASecondCallerWaitsForTheLoadInProgress) {
    auto modules = std::make_shared<GatedModules>();
    LocaleSettings settings(modules, [] { return QStringList(); });

    LoadCaller first, second;
    auto firstTask = first.run(settings, AppLocale::ko);
    auto secondTask = second.run(settings, AppLocale::ko);
    EXPECT_FALSE(first.done);
    EXPECT_FALSE(second.done) << "returned before the texts exist";
    modules->gate.open();
    runTask(std::move(firstTask));
    runTask(std::move(secondTask));
    EXPECT_TRUE(first.loadedWhenDone);
    EXPECT_TRUE(second.loadedWhenDone);
    EXPECT_EQ(modules->loads, 1);
}

TEST(LocaleSettings, AFailedLoadIsSharedAndCanBeRetried) {
    auto modules = std::make_shared<GatedModules>();
    modules->failures = 1;
    LocaleSettings settings(modules, [] { return QStringList(); });

    LoadCaller first, second;
    auto firstTask = first.run(settings, AppLocale::sv);
    auto secondTask = second.run(settings, AppLocale::sv);
    modules->gate.open();
    runTask(std::move(firstTask));
    runTask(std::move(secondTask));
    EXPECT_EQ(first.failure, "module unavailable");
    EXPECT_EQ(second.failure, "module unavailable");
    EXPECT_FALSE(settings.isLoaded(AppLocale::sv));

    LoadCaller retry;
    auto retryTask = retry.run(settings, AppLocale::sv);
    modules->gate.open();
    runTask(std::move(retryTask));
    EXPECT_TRUE(retry.failure.isEmpty());
    EXPECT_TRUE(retry.loadedWhenDone);
    EXPECT_EQ(modules->loads, 2);
}

TEST(LocaleSettings, TrFollowsTheLocaleWithItsChangeSignal) {
    auto settings = realSettings();
    Tr tr(*settings);
    QSignalSpy changed(&tr, &Tr::changed);
    EXPECT_EQ(tr.property("languageName").toString(), "English");

    runTask(settings->setAppLocale(AppLocale::zhHans));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(tr.languageTag(), "zh-Hans");
    EXPECT_EQ(tr.locale().script(), QLocale::SimplifiedChineseScript);
    EXPECT_EQ(tr.property("languageName").toString(), "简体中文");
    EXPECT_EQ(tr.notPaired("Mac"), "Mac：未配对的设备");
    EXPECT_EQ(tr.property("quit").toString(), "Quit");

    runTask(settings->setAppLocale(AppLocale::zhHans));
    EXPECT_EQ(changed.count(), 1) << "the same locale again changes nothing";
}

TEST(LocaleSettings, FollowsTheSystemLocaleOnlyWhileAskedTo) {
    QStringList systemLocales{"fr-CA", "de-DE"};
    LocaleSettings settings(std::make_shared<LibraryTextModules>(),
                            [&systemLocales] { return systemLocales; });
    runTask(settings.useDeviceLocale());
    EXPECT_EQ(settings.currentAppLocale(), AppLocale::fr);
    EXPECT_TRUE(settings.followsDeviceLocale());

    QSignalSpy changes(&settings, &LocaleSettings::currentLocaleChanged);
    systemLocales = {"pl-PL"};
    QEvent localeChange(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
    ASSERT_TRUE(changes.count() == 1 || changes.wait(5000));
    EXPECT_EQ(settings.currentAppLocale(), AppLocale::pl);

    runTask(settings.setAppLocale(AppLocale::it));
    EXPECT_FALSE(settings.followsDeviceLocale());
    systemLocales = {"ru-RU"};
    QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.currentAppLocale(), AppLocale::it);
}

namespace {
class FakeLocalePreference : public LocalePreference {
public:
    std::optional<QString> stored;
    std::optional<QString> storedLocale() const override { return stored; }
    QCoro::Task<> storeLocale(std::optional<QString> tag) override {
        stored = std::move(tag);
        co_return;
    }
};
} // namespace

TEST(LocaleSettings, TheStoredChoiceIsAppliedAndWritten) {
    auto settings = realSettings({"sv-SE"});
    FakeLocalePreference preference;
    preference.stored = "zh-Hant";
    runTask(applyLocalePreference(*settings, preference));
    EXPECT_EQ(settings->currentAppLocale(), AppLocale::zhHant);
    EXPECT_FALSE(settings->followsDeviceLocale());

    preference.stored = "not a tag";
    runTask(applyLocalePreference(*settings, preference));
    EXPECT_EQ(settings->currentAppLocale(), AppLocale::en);

    runTask(storeLocaleChoice(*settings, preference, std::nullopt));
    EXPECT_EQ(preference.stored, std::nullopt);
    EXPECT_EQ(settings->currentAppLocale(), AppLocale::sv);
    EXPECT_TRUE(settings->followsDeviceLocale());

    runTask(storeLocaleChoice(*settings, preference, AppLocale::zhHans));
    EXPECT_EQ(preference.stored, "zh-Hans");
    EXPECT_EQ(settings->currentAppLocale(), AppLocale::zhHans);
    EXPECT_FALSE(settings->followsDeviceLocale());
}
