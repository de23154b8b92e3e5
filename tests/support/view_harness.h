#pragma once
// Loads a page or control into a window (offscreen, or on the test X display) with the view
// kit of a locale and theme of the test's own, finds items by objectName (popups in the overlay
// included), drives them through Qt Test and saves PNGs a person can look at.

#include "foundation/i18n/app_locale.h"
#include "foundation/providers/notifier.h"
#include "screens/root/root_view_model.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace gp {
class LocaleSettings;
class ViewKit;
} // namespace gp

namespace gp::test {

class ViewHarness {
public:
    explicit ViewHarness(QSize windowSize = {820, 680});
    ~ViewHarness();

    // Creates the view in the harness's themed, mirrored host. `kit` is set for it; the other
    // required properties come from `properties`. Fails the test on QML errors (returns null).
    QQuickItem* load(const QUrl& url, const QVariantMap& properties = {});
    // The same for QML text (its imports included), named as if it lived at `name`.
    QQuickItem* loadText(const QByteArray& qml, const QVariantMap& properties = {},
                         const QString& name = QStringLiteral("TestView.qml"));

    // The item (or popup) with that objectName anywhere in the window, or inside `within`
    // (its visual children included, which Repeater's items are only); null when there is none.
    QObject* find(const QString& objectName, QObject* within = nullptr) const;
    QQuickItem* item(const QString& objectName, QObject* within = nullptr) const;

    void click(QQuickItem* item);
    void drag(QQuickItem* item, QPoint delta);
    void type(const QString& text);
    // Waits until the property reads `expected`, at most timeoutMs.
    bool waitFor(QObject* object, const char* property, const QVariant& expected,
                 int timeoutMs = 5000);

    void setDark(bool dark);
    // Loads the locale when needed and makes it current (Arabic mirrors the views).
    void setLocale(AppLocale locale);

    // Saves <name>-light.png and <name>-dark.png (and <name>-rtl.png, light and in Arabic, when
    // asked) into the build tree's test-output folder; answers their paths.
    // `settle` runs before each picture: a view that rebuilds on a theme or direction change
    // (a grid makes its cells anew when mirrored) waits there until it is drawn whole.
    QStringList savePngs(const QString& name, bool rightToLeft = false,
                         const std::function<void()>& settle = {});
    QImage grab();
    // Presses Tab until `target` has the active focus, at most `most` times; answers the
    // object names of the items the focus passed through (for a failure's message).
    QStringList tabTo(QQuickItem* target, int most = 30);

    QQuickWindow& window() { return *m_window; }
    QQmlEngine& engine() { return *m_engine; }
    ViewKit& kit() { return *m_kit; }
    RootViewModel& theme() { return *m_theme; }
    LocaleSettings& locales() { return *m_locales; }
    QQuickItem* view() const { return m_view; }

    static QString outputDir();

private:
    class ThemeNotifier : public StateNotifier<ThemeSettings> {
    public:
        using StateNotifier::setState;
        using StateNotifier::StateNotifier;
    };

    QQuickItem* place(QObject* object);

    std::unique_ptr<LocaleSettings> m_locales;
    ThemeNotifier m_settings;
    std::unique_ptr<RootViewModel> m_theme;
    std::unique_ptr<ViewKit> m_kit;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_host = nullptr;
    QQuickItem* m_view = nullptr;
};

} // namespace gp::test
