// The language dialog: names only once each locale is loaded, a choice applying, storing and
// relabelling the tray, "System" following the device, and the export of the stored
// language's translation source through a save dialog of the test's own, and once through the
// app's own save dialog on the root.

#include "foundation/i18n/locale_settings.h"
#include "foundation/i18n/text_modules.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/root/root_screens.h"
#include "screens/settings/language_dialog.h"
#include "screens/settings/settings_screens.h"
#include "support/full_file_system.h"
#include "support/qt_printers.h"
#include "support/root_fixture.h"
#include "support/test_env.h"
#include "texts/translations.h"
#include "view_search.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// A file that cannot be opened gives the same empty bytes as an empty one, so a caller comparing
// two files has to rule out empty bytes first.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the view model without a window: the callbacks only record what they are asked. The order
// of the members matters, since each is built from those above it: the service takes the store,
// the home's folders and the locales, and the notifier takes the service.
struct Language : ::testing::Test {
    test::TemporaryHome home;
    // The device's language is fixed to French, so following the device gives the same result on
    // every machine and differs from English, the source language of the export without a choice.
    LocaleSettings locales{std::make_shared<LibraryTextModules>(),
                           [] { return QStringList{QStringLiteral("fr-FR")}; }};
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open();
    PersistenceService service{store,
                               makeKeyFileStore(home.configDir() + "/glanceport/key"),
                               home.dataDir() + "/glanceport",
                               false,
                               std::nullopt,
                               locales};
    SettingsNotifier settings{service};
    QStringList trayLabels;
    QStringList suggested;
    // What the save dialog of the test answers; empty stands for a cancelled dialog.
    std::optional<QString> chosenPath;
    QStringList errors;
    int closes = 0;

    // The callbacks hold this fixture by pointer, so a model made here must not outlive it.
    std::unique_ptr<LanguageViewModel> dialog() {
        LanguageViewModel::Dependencies deps;
        deps.locales = &locales;
        deps.settings = &settings;
        // The label is read at the moment of the call. It therefore shows which language was
        // current when the tray was relabelled, and so whether the switch came before it.
        deps.initTray = [this] { trayLabels << locales.currentTranslations()->tray().showApp(); };
        // The name is taken by value: the coroutine's frame then owns it, and no reference to the
        // caller's string is left to dangle.
        deps.saveDialog = [this](QString name) -> QCoro::Task<std::optional<QString>> {
            suggested << name;
            // A copy: QCoro moves what co_return names.
            const std::optional<QString> chosen = chosenPath;
            co_return chosen;
        };
        deps.showError = [this](QString message) { errors << message; };
        deps.close = [this] { ++closes; };
        return std::make_unique<LanguageViewModel>(std::move(deps));
    }
    // Row 0 is "System"; a language stands at its enum value plus one, so the index into this list
    // is not the AppLocale value.
    QStringList labels(const LanguageViewModel& model) const {
        QStringList out;
        for (const QVariant& row : model.options())
            out << row.toMap().value("label").toString();
        return out;
    }
};

} // namespace

TEST_F(Language, NamesEachLanguageOnceLoadedAndMarksTheStoredChoice) {
    auto model = dialog();
    QStringList before = labels(*model);
    // "System" and 22 languages, which makes 22 the last row's index.
    ASSERT_EQ(before.size(), 23);
    EXPECT_EQ(before.at(0), "System");
    EXPECT_EQ(before.at(1), "English");
    // Not loaded yet: no name.
    EXPECT_EQ(before.at(4), "");
    EXPECT_EQ(before.at(22), "");
    // Nothing is stored in the fresh home, so the choice that follows the device is the marked
    // one.
    EXPECT_TRUE(model->options().at(0).toMap().value("selected").toBool());

    test::runTask(model->start());
    const QStringList after = labels(*model);
    EXPECT_EQ(after.at(4), "Deutsch");
    EXPECT_EQ(after.at(22), "繁體中文");
    for (int i = 1; i < after.size(); ++i)
        EXPECT_FALSE(after.at(i).isEmpty()) << i;
}

TEST_F(Language, AChoiceSwitchesStoresRelabelsTheTrayAndCloses) {
    auto model = dialog();
    test::runTask(model->applyLanguageChoice(AppLocale::de));
    // The store holds the language tag as text, not the enum's number.
    EXPECT_EQ(store->getString("locale"), "de");
    EXPECT_EQ(locales.currentAppLocale(), AppLocale::de);
    EXPECT_FALSE(locales.followsDeviceLocale());
    EXPECT_EQ(locales.currentTranslations()->languageChoice().languageName(), "Deutsch");
    // German text here proves the order inside the choice: the locale was switched before initTray
    // ran. With the two steps exchanged the tray would keep the label of the previous language.
    EXPECT_EQ(trayLabels, QStringList{"Glanceport anzeigen"});
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(model->options().at(4).toMap().value("selected").toBool());

    // "System": the key goes and the device's locale (French here) is followed.
    test::runTask(model->applyLanguageChoice(std::nullopt));
    // Following the device is stored as the absence of the key, not as a value of its own, so the
    // key has to go and not merely be emptied.
    EXPECT_FALSE(store->containsKey("locale"));
    EXPECT_TRUE(locales.followsDeviceLocale());
    EXPECT_EQ(locales.currentAppLocale(), AppLocale::fr);
    EXPECT_EQ(settings.state().locale, std::nullopt);
    EXPECT_EQ(trayLabels.size(), 2);
    EXPECT_EQ(closes, 2);
}

TEST_F(Language, ATrayThatFailsDoesNotStopTheChoice) {
    // Built by hand and not through dialog(), because initTray has to throw. The save and error
    // callbacks stay unset: a choice has to get by without them.
    LanguageViewModel::Dependencies deps;
    deps.locales = &locales;
    deps.settings = &settings;
    deps.initTray = [] { throw std::runtime_error("no tray"); };
    deps.close = [this] { ++closes; };
    LanguageViewModel model(std::move(deps));
    test::runTask(model.applyLanguageChoice(AppLocale::ja));
    // Both checks look at what surrounds the tray call: the choice is stored and the dialog closes
    // although the exception was thrown in between or beside them.
    EXPECT_EQ(store->getString("locale"), "ja");
    EXPECT_EQ(closes, 1);
}

TEST_F(Language, ExportsTheStoredLanguagesSourceByteForByte) {
    struct Case {
        std::optional<AppLocale> locale;
        const char* tag;
    };
    // With no stored choice the English source is expected although the fixture's device speaks
    // French: the export goes by the stored language, not by the one shown. The first two rows
    // share the target out-en.json, so the second also exports over an existing file.
    const std::vector<Case> cases = {{std::nullopt, "en"},
                                     {AppLocale::en, "en"},
                                     {AppLocale::de, "de"},
                                     {AppLocale::zhHans, "zh-Hans"},
                                     {AppLocale::zhHant, "zh-Hant"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        test::runTask(settings.setLocale(c.locale));
        const QString target = home.path() + "/out-" + c.tag + ".json";
        chosenPath = target;
        // Emptied on each pass, so the comparison below also shows that the dialog was asked
        // exactly once for this language.
        suggested.clear();
        auto model = dialog();
        test::runTask(model->exportTranslationSource());
        EXPECT_EQ(suggested, QStringList{QStringLiteral("Glanceport (%1).json").arg(c.tag)});
        const QByteArray expected =
            bytesOf(gp::test::sourceDir() + QStringLiteral("/assets/i18n/%1.json").arg(c.tag));
        // bytesOf() answers empty bytes for a missing file. Without this check a wrong source path
        // and an export that wrote nothing would compare as equal.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(bytesOf(target), expected);
        EXPECT_TRUE(errors.isEmpty());
    }
}

TEST_F(Language, ACancelledSaveWritesNothingAndAFailedWriteShowsWhy) {
    auto model = dialog();
    chosenPath = std::nullopt;
    test::runTask(model->exportTranslationSource());
    // The dialog was asked, so the missing file comes from the cancelling and not from an export
    // that never began.
    EXPECT_EQ(suggested.size(), 1);
    EXPECT_TRUE(QDir(home.path()).entryList({"*.json"}, QDir::Files).isEmpty());
    EXPECT_TRUE(errors.isEmpty());

    // A folder that is a plain file: even root cannot create a file under it.
    QFile plain(home.path() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    chosenPath = home.path() + "/plain/out.json";
    test::runTask(model->exportTranslationSource());
    // Exactly one message in all: the cancelled round before it left the list empty.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors.at(0).isEmpty());
    EXPECT_FALSE(QFile::exists(*chosenPath));
}

// A source is smaller than the save file's buffer: only the flush at the end meets the full disk.
TEST_F(Language, AnExportOntoAFullDiskKeepsTheOldFileAndSaysTheDiskIsFull) {
    test::FullFileSystem disk;
    GP_REQUIRE_MOUNTED(disk);
    chosenPath = disk.fillAfterWriting("out.json", "an older export");
    // An empty path means that the disk could not be prepared; the checks below would then say
    // nothing about a full one.
    ASSERT_FALSE(chosenPath->isEmpty());
    auto model = dialog();
    test::runTask(model->exportTranslationSource());
    // The old bytes survive only if the new ones do not touch the target before all of them are
    // written. Opening the target itself for writing would have emptied it before the flush
    // failed.
    EXPECT_EQ(bytesOf(*chosenPath), QByteArray("an older export"));
    // The system's own text for ENOSPC, passed on to the user unchanged.
    EXPECT_EQ(errors, QStringList{"No space left on device"});
}

namespace {

// The dialog on the app's root, over the app-wide locales.
class LanguageView : public test::RootFixture {
protected:
    void SetUp() override { start(); }

    test::TemporaryHome home;
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open();
    // Works on the app-wide localeSettings(), unlike the fixture above with its own locales. A
    // language set here outlives the test, which is why tests that change it return to English at
    // their end.
    PersistenceService service{store,
                               makeKeyFileStore(home.configDir() + "/glanceport/key"),
                               home.dataDir() + "/glanceport",
                               false,
                               std::nullopt,
                               localeSettings()};
    SettingsNotifier settings{service};
    int trays = 0;

    // The dialog, once every language's entry has its name; null when it did not get there.
    QObject* showDialog() {
        // Only the tray callback is replaced. Closing is left to the code behind
        // showLanguageDialog, and the tests see it in the navigation's depth falling to 0.
        LanguageViewModel::Dependencies deps;
        deps.locales = &localeSettings();
        deps.settings = &settings;
        deps.initTray = [this] { ++trays; };
        showLanguageDialog(navigation(), std::move(deps));
        QObject* dialog = waitOpened("languageDialog");
        // The last entry's name serves as the sign that loading is over. The limit is generous
        // because the translations of all the languages are loaded first; a dialog that never
        // opened skips the wait and gives null.
        const bool named =
            dialog && QTest::qWaitFor(
                          [&] {
                              QQuickItem* last = test::findItemIn(dialog, "languageOption22");
                              return last && !last->property("text").toString().isEmpty();
                          },
                          20000);
        settle();
        return named ? dialog : nullptr;
    }
};

} // namespace

TEST_F(LanguageView, ListsTheLanguagesAndAChoiceCloses) {
    QObject* dialog = showDialog();
    ASSERT_NE(dialog, nullptr);
    for (const char* name :
         {"languageOption0", "languageOption4", "editTranslation", "languageCancel"}) {
        SCOPED_TRACE(name);
        QQuickItem* control = test::findItemIn(dialog, name);
        ASSERT_NE(control, nullptr);
        // An attached property such as Accessible.name can only be resolved with the item's QML
        // context; a plain property() call would not find it.
        EXPECT_FALSE(QQmlProperty::read(control, "Accessible.name", qmlContext(control))
                         .toString()
                         .isEmpty());
    }
    EXPECT_TRUE(test::findItemIn(dialog, "languageOption0")->property("checked").toBool());
    savePngs("language-dialog");
    test::saveRightToLeftPng(*window, "language-dialog");
    // The dialog's own title row mirrors too: in Arabic the export button leads, on the left.
    for (const AppLocale locale : {AppLocale::ar, AppLocale::en}) {
        test::runTask(localeSettings().setAppLocale(locale));
        settle();
        // The two items may have different parents, so their positions are compared in scene
        // coordinates.
        const qreal exportX = test::findItemIn(dialog, "editTranslation")->mapToScene({0, 0}).x();
        const qreal titleX = test::findItemIn(dialog, "dialogTitle")->mapToScene({0, 0}).x();
        EXPECT_EQ(exportX < titleX, locale == AppLocale::ar) << exportX << " " << titleX;
    }
    // Emits the signal directly, so the row need not be in view. Row 4 is German, and the loop
    // above ended in English, so the choice is a real change.
    QMetaObject::invokeMethod(test::findItemIn(dialog, "languageOption4"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigation().depth() == 0; }, 5000));
    EXPECT_EQ(store->getString("locale"), "de");
    // The locale changes in the loop went straight to localeSettings() and past the dialog, so
    // only the choice itself counts.
    EXPECT_EQ(trays, 1);
    test::runTask(localeSettings().setAppLocale(AppLocale::en));
}

// In Turkish every language keeps its own name; in every locale at a phone's and a desktop's
// width no label of the dialog is cut.
TEST_F(LanguageView, InTurkishEachLanguageKeepsItsOwnNameAndNoLabelIsCutInAnyLocale) {
    // Set before the dialog opens, so that the names are loaded while another language than
    // English is current.
    test::runTask(localeSettings().setAppLocale(AppLocale::tr));
    QObject* dialog = showDialog();
    ASSERT_NE(dialog, nullptr);
    const auto label = [&](AppLocale locale) {
        // Shifted by one for the "System" row: German, shown in languageOption4, has the enum
        // value 3.
        const QString name = "languageOption" + QString::number(int(locale) + 1);
        return test::findItemIn(dialog, name)->property("text").toString();
    };
    EXPECT_EQ(label(AppLocale::de), "Deutsch");
    EXPECT_EQ(label(AppLocale::ja), "日本語");
    EXPECT_EQ(label(AppLocale::uk), "Українська");
    EXPECT_EQ(label(AppLocale::zhHant), "繁體中文");
    EXPECT_EQ(label(AppLocale::tr), "Türkçe");
    const QStringList cut = sweepLabels();
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

// Each name stands beside its radio button: Arabic's at the left in English, the Latin names
// at the right in Arabic.
TEST_F(LanguageView, EachNameStandsBesideItsButtonInEitherDirection) {
    QObject* dialog = showDialog();
    ASSERT_NE(dialog, nullptr);
    const auto labelOf = [&](AppLocale locale) {
        QQuickItem* option =
            test::findItemIn(dialog, "languageOption" + QString::number(int(locale) + 1));
        return option ? option->property("contentItem").value<QQuickItem*>() : nullptr;
    };
    for (const AppLocale shownIn : {AppLocale::en, AppLocale::ar}) {
        SCOPED_TRACE(localeLanguageTag(shownIn).toStdString());
        test::runTask(localeSettings().setAppLocale(shownIn));
        settle();
        // The effective alignment is the one after mirroring. A text without a set alignment
        // follows its own characters in Qt, so the Arabic name would go right in the English list
        // and the Latin ones left in the Arabic list, away from their buttons.
        const int wanted = shownIn == AppLocale::ar ? Qt::AlignRight : Qt::AlignLeft;
        for (const AppLocale name : {AppLocale::ar, AppLocale::de, AppLocale::ja}) {
            QQuickItem* label = labelOf(name);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->property("effectiveHorizontalAlignment").toInt(), wanted)
                << localeLanguageTag(name).toStdString();
        }
    }
    test::saveRightToLeftPng(*window, "language-dialog-names");
    test::runTask(localeSettings().setAppLocale(AppLocale::en));
}

// The list is taller than the dialog's room, also in a low window: the mouse wheel over it
// brings the last language into view, and a click there chooses it.
TEST_F(LanguageView, TheWheelScrollsToTheLastLanguageAndAClickThereChoosesIt) {
    // Made low before the dialog opens, so the dialog is laid out for the small height from the
    // start.
    window->resize(820, 420);
    QObject* dialog = showDialog();
    ASSERT_NE(dialog, nullptr);
    QQuickItem* content = test::findItemIn(dialog, "dialogContent");
    QQuickItem* last = test::findItemIn(dialog, "languageOption22");
    ASSERT_NE(content, nullptr);
    ASSERT_NE(last, nullptr);
    // The visible part of the list in scene coordinates. It stays put while the entries move, so
    // it is taken once, whereas lastInView maps the entry anew on each call.
    const QRectF room = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
    EXPECT_LE(room.bottom(), window->height()) << "the dialog runs out of the window";
    const auto lastInView = [&] {
        const QRectF shown = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
        return room.contains(shown);
    };
    // Guards the test itself: in a window where everything fits, the scrolling below would pass
    // without a single turn of the wheel.
    ASSERT_FALSE(lastInView()) << "the list fits: nothing to scroll";

    const QPointF at = room.center();
    QTest::mouseMove(window.get(), at.toPoint());
    QElapsedTimer clock;
    clock.start();
    // Each turn is one notch downwards, as Qt reports 120 units for a notch. The loop stops once
    // the entry is in view and gives up after 60 notches, about six seconds.
    for (int turn = 0; turn < 60 && !lastInView(); ++turn) {
        // Stamped as a mouse stamps its notches: the view reads the wheel's speed from them.
        QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.setTimestamp(ulong(1000 + clock.elapsed()));
        QCoreApplication::sendEvent(window.get(), &wheel);
        QTest::qWait(100);
    }
    ASSERT_TRUE(QTest::qWaitFor(lastInView, 3000))
        << "the last language stays below the fold: " << content->property("contentY").toReal()
        << " of " << content->property("contentHeight").toReal() << ", room " << room.top() << "-"
        << room.bottom() << ", entry at " << last->mapToScene({0, 0}).y();
    // The list may still be gliding; a click aimed at a moving entry could land on its neighbour.
    settle();
    savePngs("language-dialog-scrolled-low-window");

    // A real mouse click, not an emitted signal, so the entry must also be reachable where it is
    // shown.
    click(last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigation().depth() == 0; }, 5000));
    EXPECT_EQ(localeSettings().currentAppLocale(), AppLocale::zhHant);
    EXPECT_EQ(store->getString("locale"), localeLanguageTag(AppLocale::zhHant));
    test::runTask(localeSettings().setAppLocale(AppLocale::en));
}

// "Edit translation" as the app opens it: the app's save dialog in the home folder with the
// suggested name, and its accepting button writes the stored language's source there.
TEST_F(LanguageView, EditTranslationSavesThroughTheAppsSaveDialog) {
    // The service is a member of the fixture, so the shared pointer gets a deleter that does
    // nothing; the default one would delete an object that was never allocated on its own.
    ProviderContainer container;
    container.override<PersistenceProvider>(
        std::shared_ptr<PersistenceService>(&service, [](PersistenceService*) {}));
    mountRootScreens(container, *root);
    // Stored through the container's own notifier, the one the opened dialog works with, and not
    // through the fixture's settings member.
    test::runTask(container.read<SettingsProvider>().setLocale(AppLocale::de));
    openLanguageDialog(container);
    QObject* dialog = waitOpened("languageDialog");
    ASSERT_NE(dialog, nullptr);
    // Pressed as a screen reader does: it may lie below the fold.
    QMetaObject::invokeMethod(test::findItemIn(dialog, "editTranslation"), "clicked");
    QObject* save = waitOpened("saveFileDialog");
    ASSERT_NE(save, nullptr);
    QObject* saveModel = save->property("viewModel").value<QObject*>();
    ASSERT_NE(saveModel, nullptr);
    const QString target = home.path() + "/Glanceport (de).json";
    // Checked before anything is pressed: the folder and the name with the stored language's tag
    // are already proposed, so accepting needs no typing.
    EXPECT_EQ(saveModel->property("selectedFile").toUrl().toLocalFile(), target);
    settle();
    savePngs("language-export-save-dialog");

    // The accepting button reads as a save, in the app's language.
    QQuickItem* saveButton = test::findItemIn(save, "saveFileConfirm");
    ASSERT_NE(saveButton, nullptr);
    EXPECT_EQ(saveButton->property("text").toString(), "Speichern unter");
    click(saveButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(target); }, 5000));
    settle();
    EXPECT_EQ(bytesOf(target),
              bytesOf(gp::test::sourceDir() + QStringLiteral("/assets/i18n/de.json")));
    // A failed export would have to tell the user, so a shown notice means trouble even where the
    // file exists.
    EXPECT_FALSE(notices().shown()) << notices().message().toStdString();
}
