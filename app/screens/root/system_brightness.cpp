#include "screens/root/system_brightness.h"

#include "foundation/window/window_brightness.h"
#include "screens/root/root_view_model.h"

namespace gp {

void syncSystemBrightness(const RootViewModel& root, MainWindow& window) {
    applyBrightness(window, root.targetColors().brightness);
}

} // namespace gp
