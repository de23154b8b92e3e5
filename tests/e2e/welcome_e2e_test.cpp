// A whole first start, shown on a desktop of its own with an empty home and used through the
// accessibility bus alone: the welcome pages over a home that already serves, "Next" twice to
// "Get started", the language set to Deutsch and back, "Get started" stores
// "welcome_completed", and the next start shows the home without them.

#include "support/accessibility_driver.h"
#include "support/e2e_desktop.h"
#include "support/e2e_instances.h"

#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace gp;
using namespace gp::test;

namespace {

const ControlQuery kHeadline{QStringLiteral("label"),
                             QStringLiteral("Remote screen capture for PC and Mac")};
// The home's first tab, in the side panel of the default, wide window.
const ControlQuery kHomeTitle{QString(), QStringLiteral("Capture")};
const ControlQuery kNext{QStringLiteral("push button"), QStringLiteral("Next")};
const ControlQuery kGetStarted{QStringLiteral("push button"), QStringLiteral("Get started")};
const ControlQuery kFirstCard{QStringLiteral("label"),
                              QStringLiteral("Capture screens or windows")};
const ControlQuery kSecondCard{QStringLiteral("label"), QStringLiteral("Pair trusted devices")};
const ControlQuery kThirdCard{QStringLiteral("label"), QStringLiteral("Organize your Gallery")};
const ControlQuery kLanguage{QStringLiteral("combo box"), QStringLiteral("Language")};
const ControlQuery kLanguageInGerman{QStringLiteral("combo box"), QStringLiteral("Sprache")};

ControlQuery language(const char* name) {
    return {QStringLiteral("list item"), QString::fromUtf8(name)};
}

class WelcomeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NamespacePair>(QStringLiteral("10.201.14.1"),
                                                QStringLiteral("10.201.14.2"));
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        m_desktop = std::make_unique<InstanceDesktop>(m_net->a());
        if (!m_desktop->isReady())
            GTEST_SKIP() << m_desktop->error().toStdString();
        m_screen = std::make_unique<AccessibilityDriver>(*m_desktop);
        m_instance = std::make_unique<Instance>("first", m_net->a(), QStringLiteral("glanceport"),
                                                QStringList{});
    }
    void TearDown() override {
        if (HasFailure() && m_instance)
            std::cerr << m_instance->log().toStdString();
    }

    // Waits until the card title stands where `x` is: its turn has ended.
    ::testing::AssertionResult waitUntilAt(const ControlQuery& title, int x) {
        Control found;
        const bool there = QTest::qWaitFor(
            [&] { return m_screen->waitFor(title, &found) && std::abs(found.rect.x() - x) <= 1; },
            AccessibilityDriver::kWaitMs);
        if (there)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << title.describe() << " stayed at " << found.rect.x() << ", not " << x;
    }

    // The closed language button, itself named in that language, names the language.
    void expectLanguageShown(const char* name, const ControlQuery& languageButton) {
        Control button;
        ASSERT_TRUE(m_screen->waitFor(languageButton, &button));
        Control shown;
        ASSERT_TRUE(m_screen->waitFor({QStringLiteral("label"), QString::fromUtf8(name)}, &shown));
        EXPECT_TRUE(button.rect.contains(shown.rect)) << m_screen->screen().toStdString();
    }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<InstanceDesktop> m_desktop;
    std::unique_ptr<AccessibilityDriver> m_screen;
    std::unique_ptr<Instance> m_instance;
};

TEST_F(WelcomeEndToEnd, AFirstStartWelcomesOverTheRunningHomeAndTheNextStartDoesNot) {
    ASSERT_TRUE(m_instance->startShown(*m_desktop)) << "the instance did not start shown";
    ASSERT_TRUE(m_screen->waitFor(kHeadline));
    // The home lies under the pages from the first frame, and its server already answers.
    EXPECT_TRUE(m_screen->waitFor(kHomeTitle));
    EXPECT_TRUE(m_instance->waitUntilServing());
    EXPECT_TRUE(m_screen->savePng("e2e-welcome-first-start-light", "Glanceport"));

    // Each press of "Next" comes after the card before has turned into the place of the first.
    Control first;
    ASSERT_TRUE(m_screen->waitFor(kFirstCard, &first));
    ASSERT_TRUE(m_screen->click(kNext));
    ASSERT_TRUE(waitUntilAt(kSecondCard, first.rect.x()));
    ASSERT_TRUE(m_screen->click(kNext));
    ASSERT_TRUE(waitUntilAt(kThirdCard, first.rect.x()));
    Control getStarted;
    ASSERT_TRUE(m_screen->waitFor(kGetStarted, &getStarted));
    EXPECT_TRUE(getStarted.enabled());
    EXPECT_TRUE(m_screen->waitGone(kNext));

    // German from the list by the pointer; it is in view when the list opens.
    ASSERT_TRUE(m_screen->click(kLanguage));
    ASSERT_TRUE(m_screen->click(language("Deutsch")));
    ASSERT_TRUE(m_screen->waitGone(language("Deutsch")));
    expectLanguageShown("Deutsch", kLanguageInGerman);
    EXPECT_EQ(m_instance->preferences().value("locale").toString(), "de");
    // Back to English by the keyboard alone: the list opens on German, three entries below it.
    // The pointer leaves the window first; left over the list, it would pick the entry it
    // hovers while the list opens.
    ASSERT_TRUE(m_screen->movePointer({0, 0}));
    ASSERT_TRUE(m_screen->pressKeys({"space"}));
    ASSERT_TRUE(m_screen->waitFor(language("Deutsch")));
    ASSERT_TRUE(m_screen->pressKeys({"Up", "Up", "Up", "Return"}));
    ASSERT_TRUE(m_screen->waitGone(language("Deutsch")));
    expectLanguageShown("English", kLanguage);
    EXPECT_EQ(m_instance->preferences().value("locale").toString(), "en");

    ASSERT_TRUE(m_screen->click(kGetStarted));
    ASSERT_TRUE(m_screen->waitGone(kHeadline));
    EXPECT_TRUE(m_screen->waitFor(kHomeTitle));
    EXPECT_EQ(m_instance->preferences().value("welcome_completed"), QJsonValue(true));
    m_instance->stop();

    // The next start: the home alone.
    m_screen = std::make_unique<AccessibilityDriver>(*m_desktop);
    ASSERT_TRUE(m_instance->startShown(*m_desktop)) << "the instance did not start again";
    ASSERT_TRUE(m_screen->waitFor(kHomeTitle));
    // Both are in place from the first frame, so a welcome would show by now.
    EXPECT_TRUE(m_screen->waitGone(kHeadline, 0));
    EXPECT_FALSE(m_screen->screen().contains("Get started")) << m_screen->screen().toStdString();
}

} // namespace
