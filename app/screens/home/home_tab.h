#pragma once
// Which tab of the home page is shown. Other pages (the gallery) listen to it; only the home
// page's navigation changes it.

#include "foundation/models/enums.h"
#include "foundation/providers/notifier.h"
#include "foundation/providers/provider_container.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>

class Translations;

namespace gp {

// HomeTab is in page order: a tab's page index is its value.
inline constexpr int kHomeTabCount = 5;

// The tab at a page index, none outside 0..4.
std::optional<HomeTab> homeTabAt(int index);

// The tab's label in the given texts.
QString homeTabLabel(const Translations& texts, HomeTab tab);

struct SelectHomeTabAction {
    HomeTab tab;
};

class HomeTabNotifier : public StateNotifier<HomeTab> {
public:
    HomeTabNotifier() : StateNotifier(HomeTab::capture) {}
    void dispatch(SelectHomeTabAction action) { setState(action.tab); }
};

struct HomeTabProvider {
    using Value = HomeTabNotifier;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<HomeTabNotifier>();
    }
};

// The home's start-up, once per process: whether a page took it, and (the state) whether its
// tasks have ended, failed ones included.
class HomeStartupNotifier : public StateNotifier<bool> {
public:
    HomeStartupNotifier() : StateNotifier(false) {}
    // True for the first caller only.
    bool take() { return !std::exchange(m_taken, true); }
    void finish() { setState(true); }

private:
    bool m_taken = false;
};

struct HomeStartupProvider {
    using Value = HomeStartupNotifier;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<HomeStartupNotifier>();
    }
};

} // namespace gp
