// The kit's views in a window: the decorative painter's repaint rule, the icon table against
// the embedded font, every control in its states as PNGs (light, dark, right to left), clicks
// on the controls, a language change reaching a bound text without a rebuild, and the check
// that finds cut labels.

#include "foundation/i18n/locale_settings.h"
#include "screens/kit/background/decorative_background_painter.h"
#include "screens/kit/icons/icon_table.h"
#include "screens/kit/layout/layout_metrics.h"
#include "screens/kit/view_kit.h"
#include "support/locale_sweep.h"
#include "support/test_env.h"
#include "support/view_harness.h"

#include <QFile>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::ViewHarness;

namespace {
// Resolves the name under the source tree, so the QML is read from disk and the tests need the
// checkout at run time.
QUrl viewUrl(const char* name) {
    return QUrl::fromLocalFile(test::sourceDir() + "/tests/screens/views/" + name);
}
} // namespace

TEST(IconTable, EveryMeaningIsAGlyphOfTheEmbeddedFont) {
    // The font is read through the same resource constant that the test treats as the icon font,
    // so coverage is checked against the embedded data and not against a font installed on the
    // machine.
    QFile file(QString::fromLatin1(kIconFontResource));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The 24 is a pixel size that the constructor requires; it has no bearing on which characters
    // the font supports.
    const QRawFont font(file.readAll(), 24);
    // Fatal, because a font that failed to parse would otherwise report every entry of the table
    // as missing.
    ASSERT_TRUE(font.isValid());
    QSet<QString> meanings;
    for (const auto& entry : iconTable()) {
        EXPECT_TRUE(font.supportsCharacter(entry.glyph)) << entry.meaning;
        // Looked up before the insert below, so a meaning listed twice fails at its second entry.
        EXPECT_FALSE(meanings.contains(QString::fromLatin1(entry.meaning))) << entry.meaning;
        meanings.insert(QString::fromLatin1(entry.meaning));
    }
    EXPECT_EQ(iconGlyph("menu"), 0xE5D2u);
    // An unknown meaning yields 0 and not some fallback glyph, so callers can tell a miss from an
    // icon.
    EXPECT_EQ(iconGlyph("no such icon"), 0u);
    EXPECT_FALSE(iconFontFamily().isEmpty());
}

TEST(DecorativeBackgroundPainter, PaintsOnceForAChangedInputAndNeverForEqualOnes) {
    ViewHarness ui;
    auto* view = ui.loadText(R"(
        import QtQuick
        import Glanceport.App
        DecorativeBackground {
            objectName: "background"
            width: 300; height: 200
        })");
    ASSERT_NE(view, nullptr);
    // The cast gives null both for a missing object and for one of another type, so the assertion
    // below covers both cases.
    auto* painter = qobject_cast<DecorativeBackgroundPainter*>(ui.find("decorativePainter"));
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(view->opacity(), 0.95);
    // A paint happens only when a frame is rendered, so each check of the count has to follow a
    // grab.
    ui.grab();
    // The count so far is taken as a baseline, since showing the window may paint more than once;
    // the later checks are all relative to it.
    const int initial = painter->paintCount();
    ASSERT_GE(initial, 1);

    // The same five inputs again: nothing to paint.
    painter->setGradient(PageGradient(painter->gradient()));
    painter->setCanvasSize(painter->canvasSize());
    painter->setOffsetX(painter->offsetX());
    painter->setColor(painter->color());
    painter->setRightToLeft(painter->rightToLeft());
    ui.grab();
    // One grab after all five setters is enough: a repaint requested by any one of them would have
    // raised the count.
    EXPECT_EQ(painter->paintCount(), initial);

    // Each input on its own paints exactly once.
    const std::function<void()> changes[] = {
        [&] { painter->setOffsetX(40); },
        [&] { painter->setCanvasSize(QSizeF(900, 500)); },
        [&] { painter->setColor(Qt::red); },
        [&] { painter->setRightToLeft(true); },
        [&] {
            // Changes one colour in a copy, so the new gradient differs from the held one in a
            // single element; a comparison that skipped the colours would miss it.
            PageGradient g = painter->gradient();
            g.colors[1] = Qt::blue;
            painter->setGradient(g);
        },
    };
    int expected = initial;
    // The changes add up: the offset stays 40 while the canvas size changes, and so on. Each must
    // therefore differ from the value held at that point, or no paint follows and the count falls
    // behind.
    for (const auto& change : changes) {
        change();
        ui.grab();
        // With a baseline of 1 the five rounds expect 2, 3, 4, 5 and 6. A skipped or doubled paint
        // fails its own round.
        EXPECT_EQ(painter->paintCount(), ++expected);
    }

    // The dark theme lets more of the backdrop through.
    ui.setDark(true);
    EXPECT_EQ(view->opacity(), 0.93);
}

// The backdrop's texture holds what it painted, and a new size alone (the canvas stays) paints it
// anew: the window shows the painter's own pixels at the item's corners and centre, before and
// after a resize.
TEST(DecorativeBackgroundPainter, ShowsWhatItPaintedAndPaintsAgainForANewSize) {
    ViewHarness ui;
    auto* view = ui.loadText(R"(
        import QtQuick
        import Glanceport.App
        GradientBackdrop {
            objectName: "backdrop"
            width: 300; height: 200
            canvasSize: Qt.size(400, 300)
            color: "#204080"
        })");
    ASSERT_NE(view, nullptr);
    // Here the loaded root is itself the painter, so it is cast directly and not searched for by
    // name.
    auto* painter = qobject_cast<DecorativeBackgroundPainter*>(view);
    ASSERT_NE(painter, nullptr);
    // The second size is narrower but taller, so a texture kept from the first one could not match
    // at the new bottom corners.
    for (const QSizeF size : {QSizeF(300, 200), QSizeF(120, 260)}) {
        view->setSize(size);
        const QImage shown = ui.grab();
        // Read after the grab and before the direct paint below, which raises the same count.
        const int painted = painter->paintCount();
        QImage expected(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter own(&expected);
        // Calls the item's paint routine on a plain image, using the same size, canvas and colours
        // as the frame just grabbed, to get the reference pixels.
        painter->paint(&own);
        // Painting has to end before the image's pixels are read.
        own.end();
        ASSERT_EQ(painter->paintCount(), painted + 1);
        // Last valid pixel indices: a 300 by 200 item gives 299 and 199. The same coordinates
        // index both images, which holds only while the item sits at the window's origin and one
        // unit is one pixel.
        const int w = int(size.width()) - 1, h = int(size.height()) - 1;
        for (const QPoint at :
             {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h), QPoint(w / 2, h / 2)})
            EXPECT_EQ(shown.pixelColor(at).rgb(), expected.pixelColor(at).rgb())
                << size.width() << "x" << size.height() << " at " << at.x() << "," << at.y();
        // Outside the item the window's own background shows.
        EXPECT_NE(shown.pixelColor(w + 5, h / 2).rgb(), expected.pixelColor(w, h / 2).rgb());
    }
}

namespace {
// Loads the gallery page afresh for each test, so a selection or language set through one page
// instance doesn't depend on the clicks of another test.
class ControlsGallery : public ::testing::Test {
protected:
    void SetUp() override {
        view = ui.load(viewUrl("ControlsGallery.qml"));
        // A fatal failure here keeps the test body from running, so the tests can use the view
        // without checking it again.
        ASSERT_NE(view, nullptr);
    }
    // Reports a missing item by name but still returns null, because a fatal assertion can't be
    // used in a function that returns a value. Callers that dereference the result need their own
    // check.
    QQuickItem* item(const char* name) {
        QQuickItem* found = ui.item(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    ViewHarness ui{QSize(900, 760)};
    QQuickItem* view = nullptr;
};
} // namespace

TEST_F(ControlsGallery, PngsInLightDarkAndRightToLeft) {
    const QStringList paths = ui.savePngs("ui-kit-controls", true);
    // One path each for light, dark and right to left; the count must hold before the files are
    // looked at.
    ASSERT_EQ(paths.size(), 3);
    for (const QString& path : paths)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    // The right-to-left grab mirrored the page: the top bar's back control sits at the right.
    ui.setLocale(AppLocale::ar);
    EXPECT_TRUE(ui.kit().rightToLeft());
    QQuickItem* back = item("topBarBack");
    ASSERT_NE(back, nullptr);
    // Compares the control's left edge in scene coordinates with half the window's width, 450 for
    // the 900 wide window.
    EXPECT_GT(back->mapToScene(QPointF(0, 0)).x(), ui.window().width() / 2);
}

TEST_F(ControlsGallery, ClicksMoveTheSelectionAndDisabledControlsIgnoreThem) {
    QQuickItem* bar = item("navigationBar");
    QQuickItem* third = item("navigationDestination2");
    ASSERT_TRUE(bar && third);
    ui.click(third);
    // Destinations are numbered from 0, so the third one is index 2. The keyboard check at the end
    // relies on the bar being left here.
    EXPECT_EQ(bar->property("currentIndex").toInt(), 2);

    QQuickItem* chip = item("chipOff");
    ASSERT_NE(chip, nullptr);
    ui.click(chip);
    EXPECT_TRUE(chip->property("checked").toBool());
    QQuickItem* disabledChip = item("chipDisabled");
    ui.click(disabledChip);
    EXPECT_FALSE(disabledChip->property("checked").toBool());

    QQuickItem* segmented = item("segmented");
    // Searched below its own control, because the disabled segmented control in the same page has
    // segments named by the same scheme.
    QQuickItem* second = ui.item("segment1", segmented);
    ASSERT_NE(second, nullptr);
    ui.click(second);
    EXPECT_EQ(segmented->property("currentIndex").toInt(), 1);
    QQuickItem* disabledSegmented = item("segmentedDisabled");
    ui.click(ui.item("segment0", disabledSegmented));
    // Segment 0 is the one clicked because the expected index is 1; a click on segment 1 would
    // pass even if the disabled control reacted to it.
    EXPECT_EQ(disabledSegmented->property("currentIndex").toInt(), 1);

    QQuickItem* rail = item("railList");
    ui.click(ui.item("navigationEntry0", rail));
    EXPECT_EQ(rail->property("currentIndex").toInt(), 1);
    QQuickItem* drawer = item("drawerList");
    ui.click(ui.item("navigationEntry3", drawer));
    EXPECT_EQ(drawer->property("currentIndex").toInt(), 3);

    // Keyboard focus reaches the bar's destinations.
    QQuickItem* first = item("navigationDestination0");
    first->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(first->hasActiveFocus());
    // The key goes to the window, which passes it to the focused item. The bar stood at 2 after
    // the earlier click, so reaching 0 shows that the key press selected the destination.
    QTest::keyClick(&ui.window(), Qt::Key_Space);
    EXPECT_EQ(bar->property("currentIndex").toInt(), 0);
}

TEST_F(ControlsGallery, SwitchingToGermanChangesABoundTextWithoutARebuild) {
    QQuickItem* chip = item("chipLanguage");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->property("text").toString(), "English");
    // A QPointer turns null when its object is destroyed, so it reveals a rebuild that a raw
    // pointer would hide.
    const QPointer<QQuickItem> sameChip(chip);
    ui.setLocale(AppLocale::de);
    EXPECT_EQ(ui.view(), view);
    // Has to come before the next use of the chip, which would be a dangling pointer had the item
    // been recreated.
    ASSERT_FALSE(sameChip.isNull());
    EXPECT_EQ(chip->property("text").toString(), "Deutsch");
    EXPECT_EQ(ui.kit().locale().language(), QLocale::German);
    EXPECT_FALSE(ui.kit().rightToLeft());
}

TEST(ViewKit, LayoutFollowsTheWindowAndTheReadingDirection) {
    // One pixel below the 700 at which the layout stops being compact.
    ViewHarness ui(QSize(699, 500));
    LayoutMetrics& layout = ui.kit().layoutMetrics();
    EXPECT_TRUE(layout.compact());
    ui.window().resize(1000, 500);
    // The new size reaches the metrics through window events, so the test waits instead of reading
    // the value at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !layout.compact(); }, 5000));
    EXPECT_EQ(layout.centered(-1).value("left").toDouble(), 250);
    // The 250 from the line above plus the 8 passed as padding.
    EXPECT_EQ(layout.centeredPadding(-1, 8, 0).value("right").toDouble(), 258);
    EXPECT_EQ(layout.sidePanelGradientOffset(240), 0);
    ui.setLocale(AppLocale::ar);
    EXPECT_TRUE(layout.rightToLeft());
    // Mirrored, the panel starts at the far side: 1000 - 240 = 760. Left to right it starts at 0,
    // hence the zero offset before.
    EXPECT_EQ(layout.sidePanelGradientOffset(240), 760);
}

TEST(ViewKit, ResponsiveViewsSwitchAt700AndTheScrollPageLimitsItsColumn) {
    ViewHarness ui(QSize(1000, 600));
    // The root requires a kit, so it can be created only if the loader supplies one; the children
    // take it from their parent.
    auto* view = ui.loadText(R"(
        import QtQuick
        import Glanceport.App
        Item {
            required property var kit
            anchors.fill: parent
            ResponsiveBuilder {
                objectName: "responsive"
                kit: parent.kit
                compact: Component { Item { objectName: "compactForm" } }
                wide: Component { Item { objectName: "wideForm" } }
            }
            LimitedWidthScrollView {
                objectName: "scroll"
                kit: parent.kit
                anchors.fill: parent
                Rectangle { objectName: "content"; width: parent.width; height: 100 }
            }
        })");
    ASSERT_NE(view, nullptr);
    EXPECT_NE(ui.find("wideForm"), nullptr);
    QQuickItem* content = ui.item("content");
    ASSERT_NE(content, nullptr);
    // The content binds to its parent's width, which is the 540 column less 16 on either side:
    // 508.
    EXPECT_EQ(content->width(), 540 - 2 * 16);
    // The column starts at (1000 - 540) / 2 = 230, and the padding moves the content to 246 across
    // and 16 down.
    EXPECT_EQ(content->mapToScene(QPointF(0, 0)), QPointF((1000 - 540) / 2 + 16, 16));
    // The content with its padding needs only 100 + 2 * 16 = 132, so the scrollable height is
    // filled up to the window's 600.
    EXPECT_EQ(ui.item("scroll")->property("contentHeight").toDouble(), 600);

    ui.window().resize(699, 600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui.find("compactForm") != nullptr; }, 5000));
    // Checked without a further wait: by the time the compact form can be found, the wide one must
    // be gone, so the two never overlap here.
    EXPECT_EQ(ui.find("wideForm"), nullptr);
}

TEST(ViewHarness, DragsScrollAndTypedTextReachesTheFocusedField) {
    ViewHarness ui(QSize(600, 400));
    auto* view = ui.loadText(R"(
        import QtQuick
        import QtQuick.Controls
        import Glanceport.App
        Item {
            required property var kit
            anchors.fill: parent
            TextField { objectName: "field"; width: 200; Accessible.name: "Name" }
            LimitedWidthScrollView {
                objectName: "scroll"
                kit: parent.kit
                y: 60
                width: parent.width
                height: 300
                Rectangle { width: parent.width; height: 2000; color: "teal" }
            }
        })");
    ASSERT_NE(view, nullptr);
    QQuickItem* field = ui.item("field");
    ASSERT_NE(field, nullptr);
    ui.click(field);
    EXPECT_TRUE(field->hasActiveFocus());
    // Typed keys go to whichever item has focus, so the click above must come first.
    ui.type("abc");
    EXPECT_EQ(field->property("text").toString(), "abc");

    QQuickItem* scroll = ui.item("scroll");
    // Dragging up by 200 scrolls the page down. The check below asks only for more than 100, since
    // a Flickable uses up part of a drag before it begins to move.
    ui.drag(scroll, QPoint(0, -200));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return scroll->property("contentY").toDouble() > 100; }, 5000));
    // Lets the movement come to rest before the harness is torn down.
    EXPECT_TRUE(ui.waitFor(scroll, "moving", false));
}

TEST(ViewHarness, FindsAndClicksControlsOfAPopupInTheOverlay) {
    ViewHarness ui(QSize(600, 400));
    auto* view = ui.loadText(R"(
        import QtQuick
        import QtQuick.Controls
        Item {
            id: page
            required property var kit
            property int clicks: 0
            anchors.fill: parent
            Popup {
                objectName: "popup"
                x: 100; y: 100
                visible: true
                Button { objectName: "popupButton"; text: "OK"; onClicked: page.clicks++ }
            }
        })");
    ASSERT_NE(view, nullptr);
    QQuickItem* button = ui.item("popupButton");
    ASSERT_NE(button, nullptr);
    // A Popup is not an Item, so it is looked up as a plain object. It reports opened only once
    // its enter transition has ended; a click before that could miss the button.
    ASSERT_TRUE(ui.waitFor(ui.find("popup"), "opened", true));
    ui.click(button);
    EXPECT_EQ(view->property("clicks").toInt(), 1);
}

// The sweep names a label that elides, one wider than its box and a control's own label that
// does not fit; a wrapped label, a hidden one, a transparent one and one that fits pass.
TEST(LabelSweep, NamesEveryCutLabelAndOnlyThose) {
    ViewHarness ui({400, 300});
    QQuickItem* view = ui.loadText(R"(
        import QtQuick
        import QtQuick.Controls
        Column {
            required property var kit
            readonly property string longText: "A label far too long for its box"
            Label { objectName: "elided"; width: 60; text: parent.longText; elide: Text.ElideRight }
            Label { objectName: "overflowing"; width: 60; text: parent.longText }
            Button { objectName: "button"; width: 60; text: parent.longText }
            Label { objectName: "wrapped"; width: 120; text: parent.longText; wrapMode: Text.Wrap }
            Label { objectName: "hidden"; width: 60; text: parent.longText; visible: false }
            Label { objectName: "transparent"; width: 60; text: parent.longText; opacity: 0 }
            Label { objectName: "fits"; text: "Short" }
        })");
    ASSERT_NE(view, nullptr);
    // Renders a frame first so that the labels have been laid out when the sweep measures them.
    ui.grab();
    QStringList where;
    // Keeps the first word of each line and cuts it at the first slash. A label inside the button
    // is thus reported under the button's own name: "button/x ..." becomes "button".
    for (const QString& line : test::cutLabels(view))
        where << line.section(' ', 0, 0).section('/', 0, 0);
    // Compares the order as well as the names: the sweep reports in the order in which the page
    // declares the labels.
    EXPECT_EQ(where, (QStringList{"elided", "overflowing", "button"}));
    // On an empty list value(0) gives an empty string, so a sweep that found nothing fails the
    // check below instead of reading past the end.
    const QString first = test::cutLabels(view).value(0);
    EXPECT_TRUE(first.contains("\"A label far too long for its box\" needs"))
        << first.toStdString();
}
