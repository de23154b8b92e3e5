#pragma once
// Gives the root's home page its model, wired to the container: the tab notifier, the gallery
// zoom, the server, the capture options sheet, the add-device dialog and the pushed settings
// and about pages.

namespace gp {

class AppRoot;
class ProviderContainer;

// Nothing when the root has no home page.
void mountHome(ProviderContainer& container, AppRoot& root);

} // namespace gp
