#pragma once
// Gives the root's home page its model, wired to the container: the tab notifier, the gallery
// zoom, the server, the capture options sheet, the add-device dialog and the pushed settings
// and about pages. After the first frame the page runs the home's start.

#include "screens/home/home_start_page.h"

namespace gp {

class AppRoot;
class FirstFrame;
class ProviderContainer;

// Nothing when the root has no home page.
void mountHome(ProviderContainer& container, AppRoot& root, FirstFrame& firstFrame,
               HomeStarter startHome);

} // namespace gp
