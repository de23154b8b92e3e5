// The page gradient under Qt Quick's software renderer, which the offscreen platform uses: it
// paints straight into the window, keeping no image of its own.

#include "backdrop_checks.h"

#include <QQuickWindow>

namespace {

class SoftwareBackdrop : public ::testing::Test {
protected:
    // Chosen before the process's first window exists, which fixes the renderer.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
};

TEST_F(SoftwareBackdrop, TheWindowShowsWhatThePainterPaintsAtItsOpacity) {
    gp::test::checkShowsWhatItPaints(QSGRendererInterface::Software);
}

TEST_F(SoftwareBackdrop, PaintsOnceForAChangedInputOrSizeAndNeverForEqualOnes) {
    gp::test::checkPaintsOnlyForChanges(QSGRendererInterface::Software);
}

} // namespace
