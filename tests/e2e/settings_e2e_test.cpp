// A whole instance changed through its settings page, as a screen reader user changes it: the
// device is renamed and the server's info route answers the new alias; another port is set in
// the network dialog and the server then answers there and no longer on the old port.

#include "support/accessibility_driver.h"
#include "support/e2e_desktop.h"
#include "support/e2e_instances.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;
using namespace gp::test;

namespace {

const QString kWidePlace = R"({"x":100.0,"y":40.0,"width":900.0,"height":700.0})";
const ControlQuery kSettingsEntry{QStringLiteral("list item"), QStringLiteral("Settings")};
const ControlQuery kDeviceNameRow{QStringLiteral("list item"), QStringLiteral("Device name")};
const ControlQuery kPortRow{QStringLiteral("list item"), QStringLiteral("Port & Discovery")};
const ControlQuery kNameField{QStringLiteral("text"), QStringLiteral("Device name")};
const ControlQuery kPortField{QStringLiteral("text"), QStringLiteral("#port (e.g. 41283)")};
const ControlQuery kOk{QStringLiteral("push button"), QStringLiteral("OK")};

class SettingsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NamespacePair>(QStringLiteral("10.201.12.1"),
                                                QStringLiteral("10.201.12.2"));
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        m_desktop = std::make_unique<InstanceDesktop>(m_net->a());
        if (!m_desktop->isReady())
            GTEST_SKIP() << m_desktop->error().toStdString();
        m_screen = std::make_unique<AccessibilityDriver>(*m_desktop);
        m_app = std::make_unique<Instance>("settings", m_net->a(), QStringLiteral("glanceport"),
                                           QStringList{});
        ASSERT_TRUE(QDir().mkpath(m_app->folder()));
        ASSERT_TRUE(m_app->writePreferences({{"version", 3},
                                             {"welcome_completed", true},
                                             {"alias", "Studio"},
                                             {"window_dimensions", kWidePlace}}));
    }
    void TearDown() override {
        if (HasFailure() && m_app)
            std::cerr << m_app->log().toStdString();
    }

    // The info route on loopback inside the instance's namespace: its JSON, or empty when
    // nothing answers there.
    QJsonObject info(int port) {
        const auto result =
            runTool("ip", {"netns", "exec", m_net->a(), toolPath("curl"), "-k", "-sS", "--noproxy",
                           "*", "--max-time", "5",
                           QStringLiteral("https://127.0.0.1:%1/corvane/remote/info").arg(port)});
        if (!result.ok())
            return {};
        return QJsonDocument::fromJson(result.output).object();
    }
    bool answersAlias(int port, const QString& alias) {
        return waitUntil([&] { return info(port).value("alias").toString() == alias; }, 20000,
                         {m_app->process()});
    }
    // Replaces the text of a field with `text`, through the keyboard.
    ::testing::AssertionResult retype(const ControlQuery& field, const QString& text) {
        if (auto focused = m_screen->type(field, QString()); !focused)
            return focused;
        if (auto cleared = m_screen->pressKeys({"ctrl+a", "BackSpace"}); !cleared)
            return cleared;
        return m_screen->type(field, text);
    }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<InstanceDesktop> m_desktop;
    std::unique_ptr<AccessibilityDriver> m_screen;
    std::unique_ptr<Instance> m_app;
};

TEST_F(SettingsEndToEnd, ARenameAndAPortChangeReachTheRunningServer) {
    ASSERT_TRUE(m_app->startShown(*m_desktop)) << "the instance did not start shown";
    ASSERT_TRUE(answersAlias(41283, "Studio"));

    ASSERT_TRUE(m_screen->press(kSettingsEntry, QStringLiteral("Press")));
    ASSERT_TRUE(m_screen->waitFor(kDeviceNameRow));
    EXPECT_TRUE(m_screen->savePng("e2e-settings-page", "Glanceport"));

    // The name: the server restarts under it.
    ASSERT_TRUE(m_screen->click(kDeviceNameRow));
    ASSERT_TRUE(m_screen->waitFor(kNameField));
    ASSERT_TRUE(retype(kNameField, "Attic"));
    EXPECT_TRUE(m_screen->savePng("e2e-settings-rename", "Glanceport"));
    ASSERT_TRUE(m_screen->click(kOk));
    ASSERT_TRUE(m_screen->waitGone(kNameField));
    EXPECT_TRUE(answersAlias(41283, "Attic"));
    EXPECT_EQ(m_app->preferences().value("alias").toString(), "Attic");

    // The port: the server moves to it.
    ASSERT_TRUE(m_screen->click(kPortRow));
    ASSERT_TRUE(m_screen->waitFor(kPortField));
    ASSERT_TRUE(retype(kPortField, "41400"));
    EXPECT_TRUE(m_screen->savePng("e2e-settings-port", "Glanceport"));
    ASSERT_TRUE(m_screen->click(kOk));
    ASSERT_TRUE(m_screen->waitGone(kPortField));
    EXPECT_TRUE(answersAlias(41400, "Attic"));
    EXPECT_TRUE(info(41283).isEmpty()) << "the old port still answers";
    EXPECT_EQ(m_app->preferences().value("port").toInt(), 41400);
    EXPECT_TRUE(m_screen->savePng("e2e-settings-after", "Glanceport"));
}

// The language list through the X server: the real wheel over the dialog brings the last
// language into view, and a real click there chooses it.
TEST_F(SettingsEndToEnd, TheWheelScrollsTheLanguageListToItsEndAndAClickChoosesTheLast) {
    ASSERT_TRUE(m_app->startShown(*m_desktop)) << "the instance did not start shown";
    ASSERT_TRUE(m_screen->press(kSettingsEntry, QStringLiteral("Press")));
    const ControlQuery languageRow{QStringLiteral("list item"), QStringLiteral("Language")};
    ASSERT_TRUE(m_screen->waitFor(languageRow));
    ASSERT_TRUE(m_screen->press(languageRow, QStringLiteral("Press")));
    Control english;
    ASSERT_TRUE(
        m_screen->waitFor({QStringLiteral("radio button"), QStringLiteral("English")}, &english));
    const ControlQuery last{QStringLiteral("radio button"), QString::fromUtf8("繁體中文")};
    // Before the wheel the last language lies below the dialog's view.
    const QPoint over = english.rect.center();
    ASSERT_EQ(m_desktop->run("xdotool",
                             {"mousemove", QString::number(over.x()), QString::number(over.y()),
                              "click", "--repeat", "30", "--delay", "60", "5", "sleep", "0.6"}),
              0);
    EXPECT_TRUE(m_screen->savePng("e2e-language-dialog-scrolled", "Glanceport"));
    ASSERT_TRUE(m_screen->waitFor(last)) << "the wheel did not bring the last language into view";
    ASSERT_TRUE(m_screen->click(last));
    EXPECT_TRUE(
        waitUntil([&] { return m_app->preferences().value("locale").toString() == "zh-Hant"; },
                  10000, {m_app->process()}))
        << m_app->preferences().value("locale").toString().toStdString();
}

} // namespace
