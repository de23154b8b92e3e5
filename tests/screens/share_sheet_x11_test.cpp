// The desktop's share sheet on the X display: "Copy" puts the files on the clipboard as another
// program reads them, "Open" opens each file, closing the menu dismisses it, and an opener that
// cannot start fails the share.

#include "foundation/app_error.h"
#include "screens/share/desktop_share_sheet.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

namespace {

QByteArray readClipboard(const QString& target) {
    QProcess xclip;
    QSignalSpy finished(&xclip, &QProcess::finished);
    xclip.start("xclip", {"-selection", "clipboard", "-t", target, "-o"});
    if (!finished.wait(15000))
        return {};
    return xclip.readAllStandardOutput();
}

QMenu* shownMenu() {
    QMenu* menu = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->objectName() == DesktopShareSheet::kMenuName && menu->isVisible();
    });
    return shown ? menu : nullptr;
}

// Chooses the entry with that text as a click does: the menu closes, then the entry runs.
void choose(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    ADD_FAILURE() << "no entry " << text.toStdString();
}

class ShareSheetX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the X display";
        window.setGeometry(100, 100, 400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWindow window;
    QStringList paths{"/tmp/shots/one shot.png", "/tmp/shots/two#2.jpg"};
};

} // namespace

TEST_F(ShareSheetX11, CopyPutsTheFilesOnTheClipboard) {
    DesktopShareSheet sheet;
    auto task = sheet.share(paths, QRectF(50, 60, 40, 40), &window);
    QMenu* menu = shownMenu();
    ASSERT_NE(menu, nullptr);
    // Below the anchor, in screen coordinates.
    EXPECT_EQ(menu->pos(), window.mapToGlobal(QPoint(50, 100)));
    choose(menu, "Copy");
    EXPECT_EQ(runTask(std::move(task)), ShareOutcome::copied);

    const QString uris = QString::fromUtf8(readClipboard("text/uri-list"));
    EXPECT_EQ(uris.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts),
              QStringList({"file:///tmp/shots/one%20shot.png", "file:///tmp/shots/two%232.jpg"}));
    EXPECT_EQ(readClipboard("x-special/gnome-copied-files"),
              "copy\nfile:///tmp/shots/one%20shot.png\nfile:///tmp/shots/two%232.jpg");
}

// A share button at the window's bottom right: the menu opens above it, inside the window.
TEST_F(ShareSheetX11, TheMenuStaysInsideTheWindowAtItsBottomRight) {
    DesktopShareSheet sheet;
    auto task = sheet.share(paths, QRectF(360, 256, 40, 40), &window);
    QMenu* menu = shownMenu();
    ASSERT_NE(menu, nullptr);
    const QRect inWindow(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_TRUE(inWindow.contains(menu->geometry()))
        << menu->geometry().x() << "," << menu->geometry().y() << " " << menu->width() << "x"
        << menu->height();
    EXPECT_EQ(menu->geometry().bottom() + 1, window.mapToGlobal(QPoint(0, 256)).y());
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(task)), ShareOutcome::dismissed);
}

// Over the app's window the menu takes the window's ground and a text that reads on it.
TEST_F(ShareSheetX11, TheMenuTakesTheColoursOfTheWindowItOpensOver) {
    for (const QColor ground : {QColor(0x14, 0x13, 0x18), QColor(0xFE, 0xF7, 0xFF)}) {
        SCOPED_TRACE(ground.name().toStdString());
        QQuickWindow app;
        app.setColor(ground);
        app.setGeometry(100, 100, 400, 300);
        app.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
        DesktopShareSheet sheet;
        auto task = sheet.share(paths, QRectF(50, 60, 40, 40), &app);
        QMenu* menu = shownMenu();
        ASSERT_NE(menu, nullptr);
        const QImage shot = menu->grab().toImage();
        const QString dir = test::buildDir() + "/test-output";
        QDir().mkpath(dir);
        shot.save(dir +
                  (ground.lightnessF() < 0.5 ? "/share-menu-dark.png" : "/share-menu-light.png"));
        const QColor drawn = shot.pixelColor(shot.width() / 2, 4);
        EXPECT_EQ(drawn.name(), ground.name());
        // The entries' text: light on the dark ground, dark on the light one.
        const QColor text = menu->palette().color(QPalette::WindowText);
        EXPECT_EQ(text.lightnessF() > 0.5, ground.lightnessF() < 0.5) << text.name().toStdString();
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_EQ(runTask(std::move(task)), ShareOutcome::dismissed);
    }
}

TEST_F(ShareSheetX11, OpenRunsTheOpenerForEachFileAndClosingDismisses) {
    QStringList opened;
    DesktopShareSheet sheet([&](QString path) -> QCoro::Task<int> {
        opened << path;
        co_return opened.size() == 1 ? 0 : 4;
    });
    auto open = sheet.share(paths, {}, &window);
    QMenu* menu = shownMenu();
    ASSERT_NE(menu, nullptr);
    choose(menu, "Open");
    // An opener that ran and reported an error has told the user itself.
    EXPECT_EQ(runTask(std::move(open)), ShareOutcome::success);
    EXPECT_EQ(opened, paths);

    auto dismiss = sheet.share(paths, {}, &window);
    menu = shownMenu();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(dismiss)), ShareOutcome::dismissed);
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(ShareSheetX11, AnOpenerThatCannotStartFailsTheShare) {
    DesktopShareSheet sheet([](QString) -> QCoro::Task<int> {
        throw AppError("xdg-open was not found");
        co_return 0;
    });
    auto task = sheet.share(paths, {}, &window);
    QMenu* menu = shownMenu();
    ASSERT_NE(menu, nullptr);
    choose(menu, "Open");
    try {
        runTask(std::move(task));
        ADD_FAILURE() << "no failure";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "xdg-open was not found");
    }
}
