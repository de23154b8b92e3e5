/*
 * Turns a page index into its tab and a tab into its translated label, keeping no state of its
 * own.
 */
#include "screens/home/home_tab.h"

#include "texts/translations.h"

namespace gp {

std::optional<HomeTab> homeTabAt(int index) {
    if (index < 0 || index >= kHomeTabCount)
        return std::nullopt;
    return static_cast<HomeTab>(index);
}

QString homeTabLabel(const Translations& texts, HomeTab tab) {
    const auto& section = texts.navigation();
    switch (tab) {
    case HomeTab::capture:
        return section.captureTab();
    case HomeTab::gallery:
        return section.gallery();
    case HomeTab::devices:
        return section.devices();
    case HomeTab::settings:
        return section.settings();
    case HomeTab::about:
        return section.about();
    }
    // Reached only by a value that none of the cases names; its label is then empty.
    return {};
}

} // namespace gp
