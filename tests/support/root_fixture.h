#pragma once
// The app's real root in a shown window on a fake timeline: its navigator, notice host and
// keys, a theme that a test switches between light and dark, clicks and keys through the
// window, PNGs of the window for a person to look at, and the sweep for cut labels over every
// locale.

#include "foundation/i18n/locale_settings.h"
#include "foundation/providers/notifier.h"
#include "screens/navigation/navigator.h"
#include "screens/notices/notice_host.h"
#include "screens/root/app_root.h"
#include "screens/root/first_frame.h"
#include "support/fake_timeline.h"
#include "support/locale_sweep.h"
#include "support/test_env.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace gp::test {

class RootFixture : public ::testing::Test {
protected:
    class ThemeNotifier : public StateNotifier<ThemeSettings> {
    public:
        using StateNotifier::setState;
        using StateNotifier::StateNotifier;
    };

    void start() {
        window = std::make_unique<QQuickWindow>();
        window->resize(820, 680);
        auto* model = new RootViewModel(
            ThemeSettingsSource{&theme, [this] { return theme.state(); }}, std::nullopt, nullptr);
        root = new AppRoot(window.get(), model, frame, nullptr, timeline.timerFactory());
        root->start();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    Navigator& navigation() { return *root->navigation(); }
    NoticeHost& notices() { return *root->notices(); }

    QQuickItem* item(const QString& objectName) const {
        // The root's view, and the popups that its navigator made.
        return root->findChild<QQuickItem*>(objectName);
    }
    QObject* object(const QString& objectName) const {
        return root->findChild<QObject*>(objectName);
    }
    bool showing(const QString& objectName) const {
        const QQuickItem* found = item(objectName);
        return found && found->isVisible();
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene({target->width() / 2, target->height() / 2});
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    void clickAt(QPoint point) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, point); }
    void drag(QPoint from, QPoint delta) {
        // Stamped well after the last release, so two drags in a row are no double click.
        const int apart = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1;
        QTest::mousePress(window.get(), Qt::LeftButton, {}, from, apart);
        constexpr int kSteps = 10;
        for (int step = 1; step <= kSteps; ++step)
            QTest::mouseMove(window.get(), from + delta * step / kSteps);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, from + delta);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window.get(), Qt::Key(key), modifiers);
    }
    // Lets queued completions and bindings run, and lays the view out (positioners place
    // their children when the window polishes them, before it renders).
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        window->grabWindow();
    }
    // Waits until the StackView's transition has ended (the animation's own end).
    void waitStackIdle() {
        QQuickItem* stack = root->navigator();
        ASSERT_TRUE(QTest::qWaitFor([stack] { return !stack->property("busy").toBool(); }, 5000));
    }
    // Waits until the popup with that name is fully in.
    QObject* waitOpened(const QString& objectName) {
        QObject* popup = nullptr;
        const bool opened = QTest::qWaitFor(
            [&] {
                popup = object(objectName);
                return popup && popup->property("opened").toBool();
            },
            5000);
        EXPECT_TRUE(opened) << objectName.toStdString();
        return popup;
    }

    void setDark(bool dark) {
        if (root->model()->dark() == dark)
            return;
        QSignalSpy finished(root->model(), &RootViewModel::themeAnimationFinished);
        theme.setState(ThemeSettings{dark ? ThemeMode::dark : ThemeMode::light, std::nullopt});
        ASSERT_TRUE(finished.wait(5000));
    }
    // <name>-light.png and <name>-dark.png of the window in the build tree's test output.
    void savePngs(const QString& name) {
        const QString dir = buildDir() + "/test-output";
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            setDark(dark);
            const QString path = dir + "/" + name + (dark ? "-dark.png" : "-light.png");
            EXPECT_TRUE(window->grabWindow().save(path)) << path.toStdString();
        }
        setDark(false);
    }
    // Every locale (the app's own settings, which the root reads) at a phone's and a desktop's
    // window width: the cut labels, as sweepLabels names them. `prepare` runs before each check.
    QStringList sweepLabels(std::function<void()> prepare = {},
                            std::vector<int> widths = kSweepWidths) {
        LabelSweep sweep;
        sweep.window = window.get();
        sweep.setLocale = [](AppLocale locale) { runTask(localeSettings().setAppLocale(locale)); };
        sweep.prepare = std::move(prepare);
        sweep.widths = std::move(widths);
        return test::sweepLabels(sweep);
    }

    FakeTimeline timeline;
    ThemeNotifier theme{ThemeSettings{ThemeMode::light, std::nullopt}};
    FirstFrame frame;
    std::unique_ptr<QQuickWindow> window;
    AppRoot* root = nullptr;
};

} // namespace gp::test
