#pragma once
// Drives a whole instance the way assistive technology does: through its desktop's
// accessibility bus, finding controls by what a screen reader calls them (accessible name and
// role), reading their text and states, and using them by their accessible action or by a
// click of the pointer at their place on the screen. A Python helper (atspi_driver.py, over
// pyatspi) runs inside the instance's network namespace and answers one JSON line a request.
//
// Use:
//     InstanceDesktop desktop(net.a());                 // X, openbox, session bus
//     ASSERT_TRUE(desktop.isReady()) << desktop.error().toStdString();
//     AccessibilityDriver screen(desktop);              // before the instance: it starts
//     Instance a("A", net.a(), "glanceport", {});       // shown: no "-startup"
//     ASSERT_TRUE(a.startShown(desktop));               // also brings the bus up
//     Control add;
//     ASSERT_TRUE(screen.waitFor({"push button", "Add"}, &add));
//     EXPECT_TRUE(add.enabled());
//     ASSERT_TRUE(screen.click({"push button", "Add"}));             // pointer click
//     ASSERT_TRUE(screen.type({"text", "IP address"}, "10.0.0.2"));  // focus, then keys
//     ASSERT_TRUE(screen.pressKeys({"Escape"}));
//     ASSERT_TRUE(screen.waitGone({"dialog", "Look up IP address"}));
//     screen.savePng("devices-lookup-light");           // build/test-output/*.png
// Every call fails with what the screen showed instead (each control's role, name, text,
// states and place). Roles are AT-SPI's role names: "push button", "label", "text",
// "check box", "dialog", "alert", "frame", "page tab", "list item", ... A query matches only
// controls that are showing. Waits are bounded by kWaitMs, which a loaded machine meets.
//
// Qt Quick Controls' buttons ignore the accessible "Press" action in this Qt: click() them;
// press() is for controls that take it (Accessible.onPressAction).

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace gp::test {

class InstanceDesktop;

struct ControlQuery {
    QString role;
    QString name; // the whole accessible name, or a part of it when `partialName`
    bool partialName = false;

    QJsonObject toJson() const;
    std::string describe() const;
};

struct Control {
    QString name, role, text;
    QStringList states, actions;
    QRect rect; // on the screen

    bool has(const QString& state) const { return states.contains(state); }
    bool enabled() const { return has(QStringLiteral("enabled")); }
    bool checked() const { return has(QStringLiteral("checked")); }
    bool visible() const { return has(QStringLiteral("visible")); }
    bool showing() const { return has(QStringLiteral("showing")); }
    bool focused() const { return has(QStringLiteral("focused")); }
};

class AccessibilityDriver {
public:
    static constexpr int kWaitMs = 20000;

    explicit AccessibilityDriver(InstanceDesktop& desktop);
    ~AccessibilityDriver();
    AccessibilityDriver(const AccessibilityDriver&) = delete;
    AccessibilityDriver& operator=(const AccessibilityDriver&) = delete;

    // Waits until a control matching the query shows; `found` receives it.
    ::testing::AssertionResult waitFor(const ControlQuery& query, Control* found = nullptr,
                                       int timeoutMs = kWaitMs);
    // Waits until no control matching the query shows.
    ::testing::AssertionResult waitGone(const ControlQuery& query, int timeoutMs = kWaitMs);
    // The control's accessible action (its first one when `action` is empty).
    ::testing::AssertionResult press(const ControlQuery& query, const QString& action = {});
    // A click of the first pointer button at the centre of the control's rectangle.
    ::testing::AssertionResult click(const ControlQuery& query);
    // Moves the pointer to a place on the screen, e.g. off the window before keyboard use: a
    // pointer resting over a list that opens under it picks the entry it hovers.
    ::testing::AssertionResult movePointer(QPoint place);
    // Gives the control the keyboard focus, then types `text` as key presses.
    ::testing::AssertionResult type(const ControlQuery& query, const QString& text);
    // Key names as xdotool takes them: "Escape", "Return", "ctrl+q", "Tab".
    ::testing::AssertionResult pressKeys(const QStringList& keys);
    // Every control of the instance, one a line, for a failure message.
    QString screen();
    // Saves the window (the frame named `window`, any frame when empty) as
    // <build>/test-output/<name>.png; answers the path.
    ::testing::AssertionResult savePng(const QString& name, const QString& window = {});

private:
    // Sends one request and waits for its answer (bounded by the request's own wait).
    QJsonObject ask(QJsonObject request, int waitMs = 0);
    ::testing::AssertionResult answered(const QJsonObject& answer, const std::string& what);

    InstanceDesktop* m_desktop;
    QProcess m_helper;
    QByteArray m_buffer, m_errors;
};

} // namespace gp::test
