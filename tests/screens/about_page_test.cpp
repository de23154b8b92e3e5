// The About page: the icon for the window's pixel ratio, the version line hidden while empty,
// the copyright year from the clock, each link through the opener, and the licences page with
// every component's full text; no label cut in any locale, the page mirrored in Arabic; PNGs of
// both forms and of the licences.

#include "foundation/i18n/locale_settings.h"
#include "foundation/utils/link_addresses.h"
#include "screens/about/about_view_model.h"
#include "screens/about/licenses_view_model.h"
#include "support/locale_sweep.h"
#include "support/qt_printers.h"
#include "support/view_harness.h"

#include <QMap>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Handling one event can post another, so a single pass may leave work behind. Ten passes let such
// chains run on, while the fixed count ends the loop even if events keep coming.
void settle() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// The shared state of the page tests: load() builds a fresh harness and model, and the model's
// callbacks write to opened and licenses, which a test reads after its clicks. Both start empty
// for each test, as gtest makes a new fixture object every time.
struct About : ::testing::Test {
    // Null until load() has run, so each test loads a page before it looks up an item.
    std::unique_ptr<test::ViewHarness> view;
    QStringList opened;
    int licenses = 0;

    AboutViewModel::Dependencies deps(LocaleSettings& locales, QString version, double ratio) {
        AboutViewModel::Dependencies d;
        d.locales = &locales;
        d.version = std::move(version);
        d.devicePixelRatio = ratio;
        d.now = [] { return QDateTime(QDate(2031, 6, 1), QTime(12, 0)); };
        d.openUrl = [this](QString url) { opened << url; };
        d.openLicenses = [this] { ++licenses; };
        return d;
    }
    QQuickItem* load(bool standalone, QString version, double ratio, QSize size = {820, 900}) {
        // Replaces the harness of an earlier load(), so a test that loads twice must look its
        // items up again. It comes before the model, which takes the locales of this new harness.
        view = std::make_unique<test::ViewHarness>(size);
        auto* model = new AboutViewModel(deps(view->locales(), std::move(version), ratio));
        QQuickItem* page = view->load(
            QUrl("qrc:/qt/qml/Glanceport/App/screens/about/AboutPage.qml"),
            {{"viewModel", QVariant::fromValue<QObject*>(model)}, {"standalone", standalone}});
        if (page) {
            // The parent deletes the model together with the page, so the page's bindings keep a
            // live model for as long as the page exists.
            model->setParent(page);
            // The page takes the window's size, so the width a test passes in is the one its
            // layout has to fit.
            page->setSize(view->window().size());
        }
        settle();
        return page;
    }
    // Accessible is an attached QML type, so its name cannot be read with property(). QQmlProperty
    // resolves the dotted path, and needs the control's QML context to find the type.
    QString accessibleName(QQuickItem* control) {
        return QQmlProperty::read(control, "Accessible.name", qmlContext(control)).toString();
    }
};

} // namespace

TEST(AboutTexts, CopyrightAndLinkHost) {
    EXPECT_EQ(copyrightLine(2031), QStringLiteral("© 2031 Glanceport"));
    EXPECT_EQ(linkHost(kMakerSiteUrl), "glanceport.example");
}

TEST_F(About, TheEmbeddedPageAtRatio2ShowsThe512IconTheVersionAndTheYearOfTheClock) {
    ASSERT_NE(load(false, "1.4.0", 2), nullptr);
    QQuickItem* icon = view->item("aboutAppIcon");
    EXPECT_EQ(icon->property("source").toUrl(), QUrl("qrc:/assets/img/app_icon-512.png"));
    // The image is there (a missing resource leaves it at status Error).
    EXPECT_EQ(icon->property("status").toInt(), 1);
    // The width is in device-independent pixels: 256 at ratio 2 covers 512 device pixels, which is
    // why the 512 file is expected above. At ratio 1 the same width needs only the 256 file.
    EXPECT_EQ(icon->width(), 256);
    EXPECT_FALSE(view->item("aboutTopBar")->isVisible());
    EXPECT_EQ(view->item("aboutName")->property("text").toString(), "Glanceport");
    EXPECT_EQ(view->item("aboutVersion")->property("text").toString(), "Version: 1.4.0");
    EXPECT_TRUE(view->item("aboutVersion")->isVisible());
    EXPECT_EQ(view->item("aboutCopyright")->property("text").toString(), "© 2031 Glanceport");
    EXPECT_EQ(view->item("aboutMakerLink")->property("text").toString(), "glanceport.example");
    // This edition is the macOS one: the App Store line.
    EXPECT_EQ(view->item("aboutPlatforms")->property("text").toString(),
              "The app is available for download in the App Store for your Mac and iOS devices!");
    view->savePngs("about-embedded", true);
}

TEST_F(About, AnEmptyVersionShowsNoLineAndEachButtonReachesItsTarget) {
    ASSERT_NE(load(true, "", 1, {600, 900}), nullptr);
    EXPECT_EQ(view->item("aboutAppIcon")->property("source").toUrl(),
              QUrl("qrc:/assets/img/app_icon-256.png"));
    EXPECT_FALSE(view->item("aboutVersion")->isVisible());
    EXPECT_TRUE(view->item("aboutTopBar")->isVisible());
    for (const char* name : {"aboutMakerLink", "aboutLicenses", "aboutTerms", "aboutPrivacy"}) {
        SCOPED_TRACE(name);
        QQuickItem* button = view->item(name);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(accessibleName(button).isEmpty());
        view->click(button);
    }
    settle();
    // Four clicks give three addresses, in click order: the licences button goes through
    // openLicenses and leaves nothing here. Comparing whole lists also catches a link that opens
    // twice.
    EXPECT_EQ(opened, (QStringList{kMakerSiteUrl, kTermsOfUseUrl, kPrivacyPolicyUrl}));
    EXPECT_EQ(licenses, 1);
    view->savePngs("about-standalone", true);
}

// At a phone's width in German the three buttons wrap, and every line of them is centred in
// the column, in Arabic too.
TEST_F(About, TheWrappedButtonsAreCentredLineByLine) {
    ASSERT_NE(load(true, "1.4.0", 1, {360, 900}), nullptr);
    for (const AppLocale locale : {AppLocale::de, AppLocale::ar}) {
        SCOPED_TRACE(localeLanguageTag(locale).toStdString());
        view->setLocale(locale);
        settle();
        // Grabbing the window polishes and renders it, so the layout for the new locale is
        // finished before positions are read.
        view->window().grabWindow();
        // Keyed by a line's top edge; the value holds the leftmost and rightmost edge of the
        // buttons on that line.
        QMap<int, std::pair<qreal, qreal>> lines;
        QQuickItem* row = nullptr;
        for (const char* name : {"aboutLicenses", "aboutTerms", "aboutPrivacy"}) {
            QQuickItem* button = view->item(name);
            ASSERT_NE(button, nullptr);
            // The buttons are measured in their parent's coordinates, so the edges can be compared
            // with its width below.
            row = button->parentItem();
            const QRectF r =
                button->mapRectToItem(row, QRectF(0, 0, button->width(), button->height()));
            // Dropping the fraction puts buttons with nearly equal tops on one line: 48.2 and 48.6
            // both give 48.
            const int line = int(r.y());
            if (lines.contains(line))
                lines[line] = {std::min(lines[line].first, r.left()),
                               std::max(lines[line].second, r.right())};
            else
                lines[line] = {r.left(), r.right()};
        }
        // With a single line the check below would say nothing about how wrapped lines are
        // centred.
        EXPECT_GE(lines.size(), 2) << "the row does not wrap at this width";
        // A line is centred when the gaps on both sides match within one pixel. In a row 320 wide,
        // a line from 40 to 280 leaves 40 at the left and 320 - 280 = 40 at the right. The test
        // has no leading side, so it holds for Arabic as well.
        for (const auto& [left, right] : lines)
            EXPECT_NEAR(left, row->width() - right, 1.0) << left << " " << right;
    }
    view->savePngs("about-buttons-wrapped", true);
}

// Every locale at a phone's width (the pushed page) and a desktop's (the home's tab): no label
// is cut; in Arabic the pushed page's back control leads at the right, its arrow turned.
TEST_F(About, NoLabelIsCutInAnyLocaleAndArabicMirrors) {
    ASSERT_NE(load(true, "1.4.0", 1, {390, 900}), nullptr);
    QStringList cut = test::sweepLabels(*view, {}, {390});
    view->setLocale(AppLocale::ar);
    settle();
    view->window().grabWindow();
    QQuickItem* back = view->item("topBarBack");
    ASSERT_NE(back, nullptr);
    // 195 is half the window's width of 390, so the control's centre must lie in the right half.
    EXPECT_GT(test::centreX(back), 195);
    EXPECT_TRUE(test::iconMirrored(back));
    // This drops the first harness and with it the back control found above. The cut labels of
    // both widths gather in one list, so a failure reports them together.
    ASSERT_NE(load(false, "1.4.0", 1, {1000, 900}), nullptr);
    cut << test::sweepLabels(*view, {}, {1000});
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

TEST(Licenses, EveryComponentHasItsFullText) {
    // The order counts too: the index below and the numbered rows of the page test rely on it.
    const QStringList expected{
        "Qt 6",      "QCoro",        "Boost", "nlohmann_json", "OpenSSL 3",          "QtKeychain",
        "libsecret", "Avahi client", "ICU",   "xcb libraries", "Material Icons font"};
    QStringList names;
    for (const LicensedComponent& component : licensedComponents()) {
        SCOPED_TRACE(component.name.toStdString());
        names << component.name;
        const QString text = licenseText(component);
        // Each file is there and whole: a Debian copyright file names its licence.
        for (const QString& file : component.files)
            EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        EXPECT_TRUE(text.contains("License:")) << text.left(200).toStdString();
    }
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(licenseText(licensedComponents()[2]).contains("Boost Software License"));
}

TEST(Licenses, ThePageListsOpensAndGoesBack) {
    test::ViewHarness view({820, 900});
    int closes = 0;
    auto* model = new LicensesViewModel([&closes] { ++closes; });
    QQuickItem* page = view.load(QUrl("qrc:/qt/qml/Glanceport/App/screens/about/LicensesPage.qml"),
                                 {{"viewModel", QVariant::fromValue<QObject*>(model)}});
    ASSERT_NE(page, nullptr);
    model->setParent(page);
    page->setSize(view.window().size());
    settle();
    // Rows count from 0, so license10 is the last of the eleven components and the list has built
    // its rows to the end.
    ASSERT_NE(view.item("license10"), nullptr);
    EXPECT_EQ(view.item("license0")->property("text").toString(), "Qt 6");
    view.savePngs("licenses", true);
    const QStringList cut = test::sweepLabels(view);
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
    // Row 4 is the fifth component, OpenSSL 3.
    view.click(view.item("license4"));
    settle();
    EXPECT_TRUE(view.item("licenseTextView")->isVisible());
    EXPECT_TRUE(view.item("licenseText")->property("text").toString().contains("OpenSSL"));
    view.savePngs("licenses-openssl");
    // The same back control has two steps: from a text it returns to the list without closing, and
    // only from the list does it call the close callback.
    view.click(view.item("topBarBack"));
    settle();
    EXPECT_TRUE(view.item("licenseList")->isVisible());
    EXPECT_EQ(closes, 0);
    view.click(view.item("topBarBack"));
    // Read with no settle() in between, so the callback has to run before click() returns.
    EXPECT_EQ(closes, 1);
}
