/*
 * Builds a window whose host Pane takes its theme, font, locale and mirroring from a kit, and
 * shows one view at a time inside it. The constructor compiles the host first; load and loadText
 * then create a view, hand it the same kit and let place parent it to the host. Lookups walk the
 * window's item tree, and input goes to the window through Qt Test, so a view gets events by
 * position or focus. Theme and locale changes go through the settings objects behind the kit, and
 * savePngs combines them with grab.
 */
#include "support/view_harness.h"

#include "foundation/i18n/locale_settings.h"
#include "foundation/i18n/text_modules.h"
#include "screens/kit/layout/layout_metrics.h"
#include "screens/kit/view_kit.h"
#include "screens/root/app_root.h"
#include "support/test_env.h"

#include <QDir>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace gp::test {

namespace {

// The host stands in for the app root: the same Material theme, font, locale, mirroring and label
// case.
constexpr const char* kHostQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
Pane {
    required property var kit
    anchors.fill: parent
    padding: 0
    locale: kit.locale
    LayoutMirroring.enabled: kit.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: kit.theme.dark ? Material.Dark : Material.Light
    Material.primary: kit.theme.colors.primary
    Material.accent: kit.theme.colors.primary
    Material.background: kit.theme.colors.background
    Material.foreground: kit.theme.colors.onBackground
    font.family: kit.theme.fontFamily !== "" ? kit.theme.fontFamily : Qt.application.font.family
    font.capitalization: Font.MixedCase
})";

// Depth-first search that tests an object before its children and returns the first match, so
// among duplicate names the outer or earlier one wins.
QObject* findIn(QObject* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // Both trees: an item's visual children (the overlay's popups) and its QObject children.
    if (auto* item = qobject_cast<QQuickItem*>(root))
        for (QQuickItem* child : item->childItems())
            if (QObject* found = findIn(child, name))
                return found;
    // An item found in both trees is searched twice when it holds no match; that costs time but
    // does not change the answer.
    for (QObject* child : root->children())
        if (QObject* found = findIn(child, name))
            return found;
    return nullptr;
}

} // namespace

// m_theme keeps a pointer to m_settings and a lambda that reads it, so m_settings is declared, and
// thus built, before it. The locale settings get an empty list in place of anything read from the
// machine.
ViewHarness::ViewHarness(QSize windowSize)
    : m_locales(std::make_unique<LocaleSettings>(std::make_shared<LibraryTextModules>(),
                                                 [] { return QStringList(); })),
      m_settings(ThemeSettings{ThemeMode::light, std::nullopt}) {
    m_theme = std::make_unique<RootViewModel>(
        ThemeSettingsSource{&m_settings, [this] { return m_settings.state(); }}, std::nullopt,
        nullptr);
    m_kit = std::make_unique<ViewKit>(*m_locales, m_theme.get());
    // A Quick Controls style has to be chosen before QML that imports Controls is loaded, so this
    // comes before the host is compiled.
    setUpQuickControlsStyle();
    registerKitTypes();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(windowSize);
    m_kit->layoutMetrics().setWindow(m_window.get());
    // The signal tells only of later changes, so the first colour is set by hand below. With the
    // window as context object, the connection ends when the window does.
    QObject::connect(m_theme.get(), &RootViewModel::colorsChanged, m_window.get(),
                     [this] { m_window->setColor(m_theme->shownColors().background); });
    m_window->setColor(m_theme->shownColors().background);

    QQmlComponent host(m_engine.get());
    host.setData(kHostQml, QUrl(QStringLiteral("qrc:/qt/qml/Glanceport/App/tests/Host.qml")));
    // The host declares kit as required, so it must be given at creation. m_host is still null
    // here, which makes place put the host straight into the window's content item.
    m_host = place(host.createWithInitialProperties({{"kit", QVariant::fromValue(m_kit.get())}}));
    EXPECT_NE(m_host, nullptr) << host.errorString().toStdString();
    m_window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
}

ViewHarness::~ViewHarness() {
    // Views before the engine that runs their bindings, the kit after both.
    delete m_view;
    // setParentItem gives an item a visual parent but no owner, so the view and the host are
    // deleted by hand. Either may be null, which delete accepts.
    delete m_host;
    m_window.reset();
    m_engine.reset();
}

// Takes over the object: one that is not a visual item is deleted and null is returned, and null
// passes through as null.
QQuickItem* ViewHarness::place(QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        return nullptr;
    }
    item->setParentItem(m_host ? m_host : m_window->contentItem());
    return item;
}

// A `kit` entry in the properties is overwritten by the harness's own. After a failed load the
// previous view is gone too and view() is null.
QQuickItem* ViewHarness::load(const QUrl& url, const QVariantMap& properties) {
    QQmlComponent component(m_engine.get(), url);
    QVariantMap initial = properties;
    initial.insert(QStringLiteral("kit"), QVariant::fromValue(m_kit.get()));
    QObject* object =
        component.isReady() ? component.createWithInitialProperties(initial) : nullptr;
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    // The old view goes before the new one is placed, so the host does not hold both. Pointers
    // from an earlier load are dangling from here on.
    delete m_view;
    m_view = place(object);
    return m_view;
}

// Compiles from memory; the URL made from `name` is the base for relative paths in the text and
// appears in error messages.
QQuickItem* ViewHarness::loadText(const QByteArray& qml, const QVariantMap& properties,
                                  const QString& name) {
    QQmlComponent component(m_engine.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Glanceport/App/tests/") + name));
    QVariantMap initial = properties;
    initial.insert(QStringLiteral("kit"), QVariant::fromValue(m_kit.get()));
    QObject* object =
        component.isReady() ? component.createWithInitialProperties(initial) : nullptr;
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    delete m_view;
    m_view = place(object);
    return m_view;
}

QObject* ViewHarness::find(const QString& objectName, QObject* within) const {
    return findIn(within ? within : m_window->contentItem(), objectName);
}

// Null also when the first match is not an item, as with a Popup, which is a plain QObject; use
// find for those.
QQuickItem* ViewHarness::item(const QString& objectName, QObject* within) const {
    return qobject_cast<QQuickItem*>(find(objectName, within));
}

// Aims at the item's centre in window coordinates: a 100 by 40 item at (20, 30) is clicked at (70,
// 50). Whatever lies on top there gets the click.
void ViewHarness::click(QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
}

void ViewHarness::drag(QQuickItem* item, QPoint delta) {
    const QPoint start = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, start);
    constexpr int kSteps = 10;
    // Moves in ten steps so the view sees a gradual drag, not one jump: a delta of (100, 0) gives
    // 10, 20, up to 100. Multiplying before dividing makes the last step land exactly on the
    // delta.
    for (int step = 1; step <= kSteps; ++step)
        QTest::mouseMove(m_window.get(), start + delta * step / kSteps);
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, start + delta);
}

// Keys go to the item with active focus, so focus it first. Text must be Latin-1: toLatin1 turns
// other characters into 0.
void ViewHarness::type(const QString& text) {
    for (const QChar c : text)
        QTest::keyClick(m_window.get(), c.toLatin1());
}

bool ViewHarness::waitFor(QObject* object, const char* property, const QVariant& expected,
                          int timeoutMs) {
    // Runs the event loop between reads, so bindings and animations can progress. A misspelt
    // property reads as an invalid QVariant and normally ends in a time-out.
    return QTest::qWaitFor([&] { return object->property(property) == expected; }, timeoutMs);
}

void ViewHarness::setDark(bool dark) {
    if (m_theme->dark() == dark)
        return;
    // The spy listens before the state changes, and the wait lasts until the animation ends; a
    // picture taken sooner could show colours in between.
    QSignalSpy finished(m_theme.get(), &RootViewModel::themeAnimationFinished);
    m_settings.setState(ThemeSettings{dark ? ThemeMode::dark : ThemeMode::light, std::nullopt});
    EXPECT_TRUE(finished.wait(5000));
}

void ViewHarness::setLocale(AppLocale locale) {
    runTask(m_locales->setAppLocale(locale));
}

QImage ViewHarness::grab() {
    return m_window->grabWindow();
}

// Focus is checked before each press, so a target already focused gives an empty list. With focus
// on a and tab order a, b, c, reaching c gives b, c. The list does not tell success: the caller
// checks the target's focus.
QStringList ViewHarness::tabTo(QQuickItem* target, int most) {
    QStringList reached;
    for (int i = 0; i < most && m_window->activeFocusItem() != target; ++i) {
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        if (QQuickItem* focused = m_window->activeFocusItem())
            reached << focused->objectName();
    }
    return reached;
}

QString ViewHarness::outputDir() {
    const QString dir = buildDir() + QStringLiteral("/test-output");
    QDir().mkpath(dir);
    return dir;
}

// Leaves theme and locale as it found them. With rightToLeft, the name "page" gives
// page-light.png, page-dark.png and page-rtl.png, in that order.
QStringList ViewHarness::savePngs(const QString& name, bool rightToLeft,
                                  const std::function<void()>& settle) {
    QStringList paths;
    const auto save = [&](const QString& suffix) {
        if (settle)
            settle();
        const QString path =
            outputDir() + QLatin1Char('/') + name + suffix + QStringLiteral(".png");
        EXPECT_TRUE(grab().save(path)) << path.toStdString();
        // Listed even when saving failed; the failure is reported by the expectation above.
        paths << path;
    };
    const bool wasDark = m_theme->dark();
    setDark(false);
    save(QStringLiteral("-light"));
    setDark(true);
    save(QStringLiteral("-dark"));
    if (rightToLeft) {
        const AppLocale before = m_locales->currentAppLocale();
        setDark(false);
        setLocale(AppLocale::ar);
        save(QStringLiteral("-rtl"));
        setLocale(before);
    }
    setDark(wasDark);
    return paths;
}

} // namespace gp::test
