// Which renderer the host picks for its window on the run's X display (Xvfb: no direct
// rendering), and that a backend the user chose is never overridden.

#include "platform/linux/scene_graph_backend.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <utility>

using namespace gp;

namespace {

// The choice is process-wide and made once, before any window: the cases where the user chose
// come first, the machine's own choice last.
TEST(SceneGraphBackend, SoftwareWhereOpenGlWouldRunOnTheProcessorUnlessTheUserChose) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the xcb platform (GP_TEST_USE_X11)";
    EXPECT_FALSE(host::xServerOffersDirectRendering()) << "the run's Xvfb offers DRI";
    for (const auto& [variable, value] :
         {std::pair{"QT_QUICK_BACKEND", "rhi"}, std::pair{"QSG_RHI_BACKEND", "opengl"}}) {
        qputenv(variable, value);
        EXPECT_FALSE(host::chooseSceneGraphBackend()) << variable;
        qunsetenv(variable);
    }
    EXPECT_TRUE(host::chooseSceneGraphBackend());
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
}

} // namespace
