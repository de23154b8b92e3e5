/*
 * Exercises LocaleSettings through its coroutines: loading text modules, switching the current
 * locale, choosing plural forms, following the system's locales and applying a stored choice.
 * Tests that change state build their own LocaleSettings, over the real modules, an empty folder
 * or a gated wrapper, and run its tasks with runTask before checking the result. The fixture in
 * the second half loads the locales once for its suite, and its tests read texts from that shared
 * instance. Many expected strings are literal translations, so a reworded text has to be changed
 * here as well.
 */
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
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

namespace {

// The list is captured by value, so the system locales stay as given for the whole life of the
// object. A test that has to change them later builds its LocaleSettings itself with a lambda that
// captures by reference.
std::unique_ptr<LocaleSettings> realSettings(QStringList systemLocales = {}) {
    return std::make_unique<LocaleSettings>(std::make_shared<LibraryTextModules>(),
                                            [systemLocales] { return systemLocales; });
}

// The real modules behind a gate that the test opens, so a load stays in progress until then;
// the first `failures` loads fail once the gate opens.
class GatedModules : public TextModules {
public:
    test::Gate gate;
    // Read after the gate, so a test can set it at any time before opening. With 1, the first load
    // to pass the gate throws and lowers it to 0, and the next one goes on to the real module.
    int failures = 0;
    int loads = 0;

    QCoro::Task<> load(AppLocale locale) override {
        // Counted before the gate, so the number covers loads that are still waiting and loads
        // that later fail, not just those that succeeded.
        ++loads;
        co_await gate;
        if (failures > 0) {
            --failures;
            throw AppError(QStringLiteral("module unavailable"));
        }
        // Reached after both the gate and the failure check, so a load that is made to fail never
        // asks the real modules for anything.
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
    // The coroutine uses this object and the settings by reference across a suspension, so both
    // must outlive the returned task. An AppError is caught and kept as text, which lets runTask
    // finish normally even when the load failed.
    QCoro::Task<> run(LocaleSettings& settings, AppLocale locale) {
        try {
            co_await settings.loadLocale(locale);
        } catch (const AppError& e) {
            failure = e.message();
        }
        // Sampled as soon as the await resumes, before control goes back to the test. Reading it
        // later in the test could hide a caller that was resumed too early.
        loadedWhenDone = settings.isLoaded(locale);
        done = true;
    }
};

// Runs the task and turns an AppError into its message; an empty string means that the task
// succeeded. Other exception types pass through to the test.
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
    // No locale has been chosen yet, which reads as nullopt here, while currentAppLocale still
    // answers with English so that there are texts to show.
    EXPECT_EQ(settings->currentLocale(), std::nullopt);
    EXPECT_EQ(settings->currentAppLocale(), AppLocale::en);
    EXPECT_FALSE(settings->followsDeviceLocale());
    EXPECT_EQ(settings->currentTranslations()->languageChoice().languageName(), "English");

    runTask(settings->setAppLocale(AppLocale::de));
    const auto de = settings->currentTranslations();
    EXPECT_EQ(de->metadata().locale, AppLocale::de);
    EXPECT_EQ(de->languageChoice().languageName(), "Deutsch");
    EXPECT_EQ(de->pairing().pairWith("Büro"), "Mit Büro koppeln?");
    // "Displays" has no German word of its own: it reads in English.
    EXPECT_EQ(de->diagnostics().displays(), "Displays");
    EXPECT_EQ(de->welcome().next(), "Weiter");
    EXPECT_EQ(de->appTitle(), "Glanceport");
}

TEST(LocaleSettings, EveryLocaleLoadsWithItsOwnName) {
    auto settings = realSettings();
    runTask(settings->loadAllLocales());
    // In the order of kAllLocales, since the names are collected in that order and compared as one
    // list. Adding or moving a locale there means the same change here.
    const QStringList expected{
        "English",    "العربية",    "Čeština",          "Deutsch",  "Ελληνικά", "Español",
        "Suomi",      "Français",   "Bahasa Indonesia", "Italiano", "日本語",   "한국어",
        "Nederlands", "Polski",     "Português",        "Română",   "Русский",  "Svenska",
        "Türkçe",     "Українська", "简体中文",         "繁體中文"};
    QStringList names;
    for (AppLocale locale : kAllLocales) {
        // An assertion that ends the test, because the next lines dereference the translations of
        // this locale.
        ASSERT_TRUE(settings->isLoaded(locale)) << localeLanguageTag(locale).toStdString();
        EXPECT_EQ(settings->translations(locale)->metadata().locale, locale);
        names.append(settings->translations(locale)->languageChoice().languageName());
    }
    EXPECT_EQ(names, expected);
}

TEST(LocaleSettings, PluralFormsFollowTheInstalledRules) {
    auto settings = realSettings();
    runTask(installPluralRules(*settings));
    // Installing the rules also brings in the locales they are for: cs, ar and ja are read below
    // without a loadLocale call. German is left out of that step and has to be loaded by itself.
    EXPECT_FALSE(settings->isLoaded(AppLocale::de));
    runTask(settings->loadLocale(AppLocale::de));

    const auto text = [&](AppLocale locale, int n) {
        return settings->translations(locale)->notices().imagesAdded(n).toStdString();
    };
    // Each row pins the form and the inserted count together. In English and German 0 takes the
    // other form ("0 images", "0 Bilder"), and 1 is the only count here that takes the one form.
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
        // Czech: 3 takes the few form.
        {AppLocale::cs, 3, "3 obrázky přidány do Galerie"},
        {AppLocale::cs, 1, "1 obrázek přidán do Galerie"},
        // Arabic: 0 takes its zero form, 2 the dual.
        {AppLocale::ar, 0, "تمت إضافة 0 صورة إلى المعرض"},
        {AppLocale::ar, 1, "تمت إضافة صورة واحدة (1) إلى المعرض"},
        {AppLocale::ar, 2, "تمت إضافة صورتين (2) إلى المعرض"},
        // Only the other form: 1 takes it too.
        {AppLocale::ja, 1, "1 写真がギャラリーに追加されました"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(text(row.locale, row.n), row.expected)
            << localeLanguageTag(row.locale).toStdString() << " " << row.n;
    // The few form again, in a different text: Czech 3, Polish 2 and Russian 2 all fall into it,
    // which shows that the rules are not tied to the notices.
    EXPECT_EQ(settings->translations(AppLocale::cs)->selection().filesSelected(3).toStdString(),
              "Vybrány 3 soubory");
    EXPECT_EQ(settings->translations(AppLocale::pl)->selection().filesSelected(2).toStdString(),
              "Wybrano 2 pliki");
    EXPECT_EQ(settings->translations(AppLocale::ru)->selection().filesSelected(2).toStdString(),
              "Выбрано 2 файла");
}

TEST(LocaleSettings, ALanguageWithoutACldrRuleTakesTheFallbackRule) {
    // "qaa" is reserved for local use: no plural data names it.
    EXPECT_FALSE(cldrPluralRule(QStringLiteral("qaa")));
    // The counterpart of the check above: a known language does have a rule, so the missing one
    // for "qaa" is not just a lookup that finds nothing.
    ASSERT_TRUE(cldrPluralRule(QStringLiteral("pl")));
    // Each form holds the name of its own category, so the text a rule returns tells which form it
    // picked.
    const PluralForms forms{QStringLiteral("zero"), QStringLiteral("one"),
                            QStringLiteral("two"),  QStringLiteral("few"),
                            QStringLiteral("many"), QStringLiteral("other")};
    const PluralRule rule = pluralResolverFor(QStringLiteral("qaa"));
    QStringList shown;
    for (int n : {0, 1, 2, 3, 5, 11})
        shown << rule(n, forms);
    // The fallback uses a zero form for 0 and the one form for 1. Everything else takes other: 2
    // and 3 do not reach "two" and "few", although both forms are provided.
    EXPECT_EQ(shown, QStringList({"zero", "one", "other", "other", "other", "other"}));
    // Without an other form, the count itself.
    PluralForms oneOnly;
    oneOnly.one = QStringLiteral("one");
    EXPECT_EQ(rule(7, oneOnly), "7");
}

TEST(LocaleSettings, ARebuiltLocaleHasFreshSectionsAndTheNewRule) {
    auto settings = realSettings();
    runTask(settings->loadLocale(AppLocale::cs));
    const auto before = settings->translations(AppLocale::cs);
    // Without a rule of its own, Czech uses its language's built-in rule.
    EXPECT_EQ(before->notices().imagesAdded(3), "3 obrázky přidány do Galerie");
    // The pointer is compared with the new section's address below. That means something only
    // while the old object is alive, which the shared pointer in before ensures; otherwise the new
    // section could land at the same address.
    const auto* oldSection = &before->notices();

    QSignalSpy changes(settings.get(), &LocaleSettings::translationsChanged);
    // The fallback rule knows no few form, so 3 moves from "3 obrázky přidány" to the other form,
    // "3 obrázků přidáno".
    runTask(settings->setPluralResolver(AppLocale::cs, fallbackPluralRule));
    const auto after = settings->translations(AppLocale::cs);
    EXPECT_NE(after, before);
    EXPECT_NE(&after->notices(), oldSection);
    EXPECT_EQ(after->notices().imagesAdded(3), "3 obrázků přidáno do Galerie");
    // Setting a rule puts a new object in place and leaves the earlier one as it was, so code that
    // still holds the old pointer keeps getting its old texts.
    EXPECT_EQ(before->notices().imagesAdded(3), "3 obrázky přidány do Galerie");
    EXPECT_EQ(changes.count(), 0) << "cs is not the current locale";

    // Chinese without a rule of its own looks up the zh rule: one form only.
    runTask(settings->loadLocale(AppLocale::zhHant));
    EXPECT_EQ(settings->translations(AppLocale::zhHant)->notices().imagesAdded(1),
              "1 張圖片已加入圖庫");
}

TEST(LocaleSettings, AMissingModuleFailsTheTaskAndTheAppStaysEnglish) {
    // Declared before the settings so that the folder outlives them; QTemporaryDir deletes it when
    // it goes out of scope.
    QTemporaryDir emptyFolder;
    LocaleSettings settings(std::make_shared<LibraryTextModules>(emptyFolder.path()),
                            [] { return QStringList(); });
    QSignalSpy changes(&settings, &LocaleSettings::currentLocaleChanged);

    // Just the start of the message is compared, up to the locale's tag. The checks after it show
    // that a failed switch leaves the current locale, its texts and the change signal untouched.
    EXPECT_TRUE(
        failureOf(settings.setAppLocale(AppLocale::fr)).startsWith("Failed to load texts of fr"));
    EXPECT_EQ(settings.currentAppLocale(), AppLocale::en);
    EXPECT_EQ(settings.currentTranslations()->languageChoice().languageName(), "English");
    EXPECT_FALSE(settings.isLoaded(AppLocale::fr));
    EXPECT_EQ(changes.count(), 0);
    // The start-up step that installs the plural rules fails with it.
    EXPECT_FALSE(failureOf(installPluralRules(settings)).isEmpty());

    // Once the module is there, the same locale loads.
    const QString name = LibraryTextModules::fileName(AppLocale::fr);
    ASSERT_TRUE(
        QFile::copy(LibraryTextModules::defaultFolder() + "/" + name, emptyFolder.filePath(name)));
    runTask(settings.setAppLocale(AppLocale::fr));
    EXPECT_EQ(settings.currentTranslations()->languageChoice().languageName(), "Français");
    // The spy has been counting since before the failed attempt, so the single signal belongs to
    // the switch that worked.
    EXPECT_EQ(changes.count(), 1);
}

TEST(LocaleSettings, ASecondCallerWaitsForTheLoadInProgress) {
    auto modules = std::make_shared<GatedModules>();
    LocaleSettings settings(modules, [] { return QStringList(); });

    // Declared before the tasks, which keep pointers to these objects until they end.
    LoadCaller first, second;
    // A QCoro task starts running when it is created, so each call goes ahead until it has to
    // wait. Both callers have asked for Korean before the gate opens, and neither may be done yet.
    auto firstTask = first.run(settings, AppLocale::ko);
    auto secondTask = second.run(settings, AppLocale::ko);
    EXPECT_FALSE(first.done);
    EXPECT_FALSE(second.done) << "returned before the texts exist";
    modules->gate.open();
    runTask(std::move(firstTask));
    runTask(std::move(secondTask));
    EXPECT_TRUE(first.loadedWhenDone);
    EXPECT_TRUE(second.loadedWhenDone);
    // Two callers but one module load: the second joined the load in progress and did not start
    // its own.
    EXPECT_EQ(modules->loads, 1);
}

TEST(LocaleSettings, AFailedLoadIsSharedAndCanBeRetried) {
    auto modules = std::make_shared<GatedModules>();
    // One failure for two callers is what shows the sharing. Had the second caller started a load
    // of its own, the counter would already be 0 by then, that load would succeed and its failure
    // text would stay empty.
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

    // The failed load must not be kept as the locale's result. The retry starts a second module
    // load, finds the failure counter at 0 and succeeds, which brings loads to 2.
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
    // Created after the settings it refers to, and so destroyed before them.
    Tr tr(*settings);
    QSignalSpy changed(&tr, &Tr::changed);
    // Read by name through Qt's property system, unlike the direct calls to languageTag and
    // notPaired below, so the property names are covered too.
    EXPECT_EQ(tr.property("languageName").toString(), "English");

    runTask(settings->setAppLocale(AppLocale::zhHans));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(tr.languageTag(), "zh-Hans");
    EXPECT_EQ(tr.locale().script(), QLocale::SimplifiedChineseScript);
    EXPECT_EQ(tr.property("languageName").toString(), "简体中文");
    EXPECT_EQ(tr.notPaired("Mac"), "Mac：未配对的设备");
    EXPECT_EQ(tr.property("quit").toString(), "退出");

    runTask(settings->setAppLocale(AppLocale::zhHans));
    EXPECT_EQ(changed.count(), 1) << "the same locale again changes nothing";
}

TEST(LocaleSettings, FollowsTheSystemLocaleOnlyWhileAskedTo) {
    // Captured by reference below, so assigning to this list changes what the settings see at
    // their next query. The assignment by itself notifies nobody; the LocaleChange event is what
    // makes them look again.
    QStringList systemLocales{"fr-CA", "de-DE"};
    LocaleSettings settings(std::make_shared<LibraryTextModules>(),
                            [&systemLocales] { return systemLocales; });
    runTask(settings.useDeviceLocale());
    EXPECT_EQ(settings.currentAppLocale(), AppLocale::fr);
    EXPECT_TRUE(settings.followsDeviceLocale());

    // Attached after the first switch to French, so it counts what the event causes and nothing
    // earlier.
    QSignalSpy changes(&settings, &LocaleSettings::currentLocaleChanged);
    systemLocales = {"pl-PL"};
    QEvent localeChange(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
    // The switch can complete while the event is being sent or later in the event loop. The count
    // is checked first because QSignalSpy::wait waits for a further emission and would time out if
    // the signal had already come.
    ASSERT_TRUE(changes.count() == 1 || changes.wait(5000));
    EXPECT_EQ(settings.currentAppLocale(), AppLocale::pl);

    // Choosing a locale explicitly ends the following of the device, so the Russian system locale
    // set next must not replace Italian.
    runTask(settings.setAppLocale(AppLocale::it));
    EXPECT_FALSE(settings.followsDeviceLocale());
    systemLocales = {"ru-RU"};
    QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
    // Handles whatever the event may have queued before checking that Italian is still current.
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.currentAppLocale(), AppLocale::it);
}

namespace {
// Keeps the choice in memory, in a public member that tests can set before a call and read after
// it.
class FakeLocalePreference : public LocalePreference {
public:
    // Without a value there is no stored choice, and the locale follows the device.
    std::optional<QString> stored;
    std::optional<QString> storedLocale() const override { return stored; }
    QCoro::Task<> storeLocale(std::optional<QString> tag) override {
        stored = std::move(tag);
        // Makes the function a coroutine that finishes without suspending, so the value is already
        // stored when the call returns its task.
        co_return;
    }
};
} // namespace

TEST(LocaleSettings, TheStoredChoiceIsAppliedAndWritten) {
    auto settings = realSettings({"sv-SE"});
    FakeLocalePreference preference;
    // The device is set to Swedish, so a result of zhHant can come from the stored tag alone.
    preference.stored = "zh-Hant";
    runTask(applyLocalePreference(*settings, preference));
    EXPECT_EQ(settings->currentAppLocale(), AppLocale::zhHant);
    EXPECT_FALSE(settings->followsDeviceLocale());

    // Stored text that is no language tag leads to English, not to the Swedish of the device.
    preference.stored = "not a tag";
    runTask(applyLocalePreference(*settings, preference));
    EXPECT_EQ(settings->currentAppLocale(), AppLocale::en);

    // Clearing the choice does two things in one call: it empties the stored value and goes back
    // to the device's list, where "sv-SE" gives sv.
    runTask(storeLocaleChoice(*settings, preference, std::nullopt));
    EXPECT_EQ(preference.stored, std::nullopt);
    EXPECT_EQ(settings->currentAppLocale(), AppLocale::sv);
    EXPECT_TRUE(settings->followsDeviceLocale());

    runTask(storeLocaleChoice(*settings, preference, AppLocale::zhHans));
    EXPECT_EQ(preference.stored, "zh-Hans");
    EXPECT_EQ(settings->currentAppLocale(), AppLocale::zhHans);
    EXPECT_FALSE(settings->followsDeviceLocale());
}

namespace {

// Every locale built as the app runs it: the start-up installs each language's plural rule for all
// but en and de; de is loaded when first needed and keeps its language's own rule.
class LocalesInForce : public ::testing::Test {
protected:
    // Runs once for the suite, so the locales are loaded a single time. The tests share this
    // object and must leave its rules and texts as they are, or a later test would see the change.
    static void SetUpTestSuite() {
        // Held as a raw pointer so that it is deleted in TearDownTestSuite and not during the
        // destruction of static objects.
        s_settings = realSettings().release();
        runTask(installPluralRules(*s_settings));
        runTask(s_settings->loadLocale(AppLocale::de));
    }
    static void TearDownTestSuite() {
        delete s_settings;
        s_settings = nullptr;
    }
    static std::shared_ptr<const Translations> texts(AppLocale locale) {
        return s_settings->translations(locale);
    }
    static std::string tag(AppLocale locale) { return localeLanguageTag(locale).toStdString(); }
    static std::vector<AppLocale> otherThanEnglish() {
        // Skips the first element, which relies on English standing at the head of kAllLocales.
        return {kAllLocales.begin() + 1, kAllLocales.end()};
    }

private:
    static inline LocaleSettings* s_settings = nullptr;
};

// The forms a plural text of the locale's source provides (English's where it has none).
QJsonObject pluralForms(AppLocale locale, const QString& section, const QString& key) {
    // The locale's own file is tried first, then the English one. For Polish, section14 and
    // filesSelected, this looks in pl.json for the object "filesSelected(plural)" inside
    // section14, and in en.json if it is not there.
    for (const QString& tag : {localeLanguageTag(locale), QStringLiteral("en")}) {
        QFile source(":/assets/i18n/" + tag + ".json");
        if (!source.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject texts = QJsonDocument::fromJson(source.readAll()).object();
        // A missing section or key gives an empty or undefined value at each step, not an error,
        // so the isObject check covers them all.
        const QJsonValue forms = texts.value(section).toObject().value(key + "(plural)");
        if (forms.isObject())
            return forms.toObject();
    }
    // Empty when neither file has the text; the caller stops on that by requiring an other form.
    return {};
}

} // namespace

// The values of a text must go in together. If {device} were replaced by "{code}" first and {code}
// by 403 afterwards, the first row would read "403: Pairing failed with error #403" instead of
// keeping the name as typed.
TEST_F(LocalesInForce, AValueIsInsertedOnceAsItStands) {
    // Device and file names are the user's: one that looks like a placeholder or a %1 must
    // come out as typed, and never take the place of another value.
    const struct {
        AppLocale locale;
        QString actual;
        std::string expected;
    } rows[] = {
        {AppLocale::en, texts(AppLocale::en)->pairingErrors().pairingFailedCode(403, "{code}"),
         "{code}: Pairing failed with error #403"},
        {AppLocale::en, texts(AppLocale::en)->pairingErrors().pairingFailedCode(7, "%1 %2"),
         "%1 %2: Pairing failed with error #7"},
        {AppLocale::en, texts(AppLocale::en)->pairing().pairWith("{device}"),
         "Pair with {device}?"},
        {AppLocale::fr, texts(AppLocale::fr)->pairingErrors().pairingFailedCode(403, "%1"),
         "%1 : Échec de l'appariement avec l'erreur #403"},
        {AppLocale::ja, texts(AppLocale::ja)->common().deleteFile("{file}.png"),
         "{file}.pngを削除しますか？"},
        {AppLocale::ar, texts(AppLocale::ar)->pairing().pairedWith("%1"), "مقترن بـ%1"},
        {AppLocale::ru, texts(AppLocale::ru)->pairing().pairingRequestSent("{device} %1"),
         "Запрос на сопряжение отправлен на {device} %1"},
        {AppLocale::zhHans, texts(AppLocale::zhHans)->captureErrors().notPaired("%1{device}"),
         "%1{device}：未配对的设备"},
        // Integers are plain digits, not the locale's grouped number.
        {AppLocale::de, texts(AppLocale::de)->devicesTab().addDeviceDialog().portOptional(41283),
         "Der Port ist optional. Standard: 41283."},
        {AppLocale::tr, texts(AppLocale::tr)->devicePermissions().unavailableOn("%1"),
         "* %1 üzerinde kullanılamaz"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.actual.toStdString(), row.expected) << tag(row.locale);
}

TEST_F(LocalesInForce, TheErrorCodeFollowsTheHashInPlainDigits) {
    for (AppLocale locale : kAllLocales) {
        // The shared pointer returned by texts() is gone after this statement. The reference
        // relies on the suite's settings still holding the same translations.
        const auto& errors = texts(locale)->pairingErrors();
        const QString text = errors.pairingFailedCode(403, "Mac");
        EXPECT_EQ(text.count("#403"), 1) << tag(locale) << ": " << text.toStdString();
        EXPECT_EQ(text.count("Mac"), 1) << tag(locale) << ": " << text.toStdString();
        // A long code is written without grouping, in the same place.
        EXPECT_EQ(errors.pairingFailedCode(12345, "Mac").toStdString(),
                  QString(text).replace("#403", "#12345").toStdString())
            << tag(locale);
    }
}

TEST_F(LocalesInForce, SelectionCountsStandFirstOrLast) {
    // Where the count stands in each locale: last only in these.
    const struct {
        const char* key;
        std::function<QString(const Translations&)> text;
        // Holds the exceptions for one text, not for a locale as a whole: Arabic puts the count
        // last for restored but first for moved to trash and deleted.
        std::set<AppLocale> countLast;
    } rows[] = {
        {"restored",
         [](const Translations& t) { return t.selection().restoredCount(3); },
         {AppLocale::ru, AppLocale::ar}},
        {"moved to trash",
         [](const Translations& t) { return t.selection().movedToTrashCount(3); },
         {AppLocale::ru}},
        {"deleted",
         [](const Translations& t) { return t.selection().deletedPermanentlyCount(3); },
         {AppLocale::ru}},
    };
    for (const auto& row : rows) {
        for (AppLocale locale : kAllLocales) {
            const QString text = row.text(*texts(locale));
            const bool last = row.countLast.count(locale) > 0;
            // Together with the next check this puts the count at exactly one end, so a text with
            // "(3)" in the middle fails whichever way the locale is listed.
            EXPECT_EQ(text.endsWith("(3)"), last)
                << row.key << " " << tag(locale) << ": " << text.toStdString();
            EXPECT_EQ(text.startsWith("(3) "), !last)
                << row.key << " " << tag(locale) << ": " << text.toStdString();
        }
    }
}

TEST_F(LocalesInForce, PluralTextsTakeTheFormOfTheCountsCldrCategory) {
    // The CLDR cardinal categories of these counts, written out by hand from the rules (not
    // read from ICU): the form of that name shows, the other form where a text has none, and a
    // zero form, where a text has one, for 0.
    const std::vector<int> counts{0, 1, 2, 5, 11, 21, 22, 25, 101, 102};
    const struct {
        AppLocale locale;
        std::vector<const char*> categories;
    } rules[] = {
        {AppLocale::pl,
         {"many", "one", "few", "many", "many", "many", "few", "many", "many", "few"}},
        {AppLocale::ru, {"many", "one", "few", "many", "many", "one", "few", "many", "one", "few"}},
        {AppLocale::uk, {"many", "one", "few", "many", "many", "one", "few", "many", "one", "few"}},
        {AppLocale::cs,
         {"other", "one", "few", "other", "other", "other", "other", "other", "other", "other"}},
        {AppLocale::ro,
         {"few", "one", "few", "few", "few", "other", "other", "other", "few", "few"}},
        {AppLocale::ar,
         {"zero", "one", "two", "few", "many", "many", "many", "many", "other", "other"}},
    };
    const struct {
        // Names the text in the JSON source; the function beside it reads the same text through
        // Translations. The two have to point to the same text, or the comparison is meaningless.
        QString section, key;
        std::function<QString(const Translations&, int)> text;
    } keys[] = {
        {"section13", "imagesAdded",
         [](const Translations& t, int n) { return t.notices().imagesAdded(n); }},
        {"section06", "daysLeft",
         [](const Translations& t, int n) { return t.gallery().daysLeft(n); }},
        {"section14", "filesSelected",
         [](const Translations& t, int n) { return t.selection().filesSelected(n); }},
    };
    for (const auto& key : keys) {
        for (const auto& rule : rules) {
            const QJsonObject forms = pluralForms(rule.locale, key.section, key.key);
            // Without this, a mistyped section or key would give an empty object and so an empty
            // expected text for every count.
            ASSERT_TRUE(forms.contains("other"))
                << key.key.toStdString() << " " << tag(rule.locale);
            for (size_t i = 0; i < counts.size(); ++i) {
                const int n = counts[i];
                QString shown = rule.categories[i];
                // The zero check comes before the fallback because it overrides the category:
                // Polish 0 is many, but a text with a zero form shows that one. If the chosen form
                // is then absent, other takes its place.
                if (n == 0 && forms.contains("zero"))
                    shown = "zero";
                if (!forms.contains(shown))
                    shown = "other";
                // Taken from the source file, so rewording a translation does not break this test;
                // just the choice of form and the inserted digits are checked.
                const QString expected =
                    forms.value(shown).toString().replace("{n}", QString::number(n));
                EXPECT_EQ(key.text(*texts(rule.locale), n).toStdString(), expected.toStdString())
                    << key.key.toStdString() << " " << tag(rule.locale) << " " << n << ": the "
                    << shown.toStdString() << " form";
            }
        }
    }
    // A language with one and other only, and one with other alone.
    EXPECT_EQ(texts(AppLocale::fr)->selection().filesSelected(2).toStdString(),
              "2 fichiers sélectionnés");
    EXPECT_EQ(texts(AppLocale::ja)->selection().filesSelected(1).toStdString(),
              "1個のファイルを選択");
}

TEST_F(LocalesInForce, EachCallGivesItsOwnDeviceTypeList) {
    const QStringList fixed{"Android", "iOS", "Mac", "Windows", "Linux"};
    for (AppLocale locale : kAllLocales) {
        const auto& devices = texts(locale)->devicesTab();
        QStringList first = devices.deviceTypes();
        const QStringList second = devices.deviceTypes();
        // Seven entries are the five fixed names and two more whose wording is not pinned here. It
        // ends the test on failure, since the edits below need a filled list.
        ASSERT_EQ(first.size(), 7) << tag(locale);
        EXPECT_EQ(first, second) << tag(locale);
        EXPECT_EQ(first.mid(0, 5), fixed) << tag(locale);
        // Changes one list in two ways, its content and its length. Neither may show in the list
        // fetched earlier or in one fetched afterwards.
        first[0] = "changed";
        first.removeLast();
        EXPECT_EQ(second.size(), 7) << tag(locale);
        EXPECT_EQ(second.first(), "Android") << tag(locale);
        EXPECT_EQ(devices.deviceTypes(), second) << tag(locale);
    }
}

TEST_F(LocalesInForce, KeysThatReadAlikeOnlyWhereTheLocaleSaysSo) {
    // Each set is exact in both directions: a listed locale must use the same word for both keys,
    // and an unlisted one must use different words. A translation that makes two keys alike by
    // accident therefore fails.
    const std::set<AppLocale> restoreIsRefresh{AppLocale::cs};
    const std::set<AppLocale> restoreIsReset{AppLocale::el, AppLocale::it, AppLocale::sv};
    const std::set<AppLocale> okIsDone{AppLocale::tr};
    // The other way round from the sets above: it lists the locales where the two texts differ,
    // and the check below uses != to match.
    const std::set<AppLocale> logEntryDiffersFromTitle{AppLocale::el, AppLocale::ja, AppLocale::ro,
                                                       AppLocale::sv, AppLocale::tr};
    for (AppLocale locale : otherThanEnglish()) {
        const auto t = texts(locale);
        const QString restore = t->gallery().restore();
        EXPECT_EQ(restore == t->devicesTab().refresh(), restoreIsRefresh.count(locale) > 0)
            << tag(locale) << ": Restore " << restore.toStdString() << ", Refresh "
            << t->devicesTab().refresh().toStdString();
        EXPECT_EQ(restore == t->diagnostics().reset(), restoreIsReset.count(locale) > 0)
            << tag(locale) << ": Restore " << restore.toStdString() << ", Reset "
            << t->diagnostics().reset().toStdString();
        EXPECT_EQ(t->common().ok() == t->crop().done(), okIsDone.count(locale) > 0)
            << tag(locale) << ": OK " << t->common().ok().toStdString() << ", Done "
            << t->crop().done().toStdString();
        EXPECT_EQ(t->settingsPage().networkLogEntry() != t->diagnostics().networkLogTitle(),
                  logEntryDiffersFromTitle.count(locale) > 0)
            << tag(locale) << ": entry " << t->settingsPage().networkLogEntry().toStdString()
            << ", title " << t->diagnostics().networkLogTitle().toStdString();
    }
    // The comparisons in the loop look at sameness alone; these two lines pin the actual word for
    // one locale of a set.
    EXPECT_EQ(texts(AppLocale::cs)->gallery().restore(), "Obnovit");
    EXPECT_EQ(texts(AppLocale::tr)->common().ok(), "Tamam");
}
