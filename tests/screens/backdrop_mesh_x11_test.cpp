// The page gradient under a hardware renderer (OpenGL on the test X display): a mesh whose
// vertex colours make the gradient, with no texture.

#include "backdrop_checks.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace {

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

class BackdropMesh : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); }
    void SetUp() override {
        if (!onX11())
            GTEST_SKIP() << "needs an X display";
    }
};

TEST_F(BackdropMesh, TheWindowShowsWhatThePainterPaintsAtItsOpacity) {
    gp::test::checkShowsWhatItPaints(QSGRendererInterface::OpenGL);
}

TEST_F(BackdropMesh, PaintsOnceForAChangedInputOrSizeAndNeverForEqualOnes) {
    gp::test::checkPaintsOnlyForChanges(QSGRendererInterface::OpenGL);
}

} // namespace
