/*
 * Keeps one process-wide transition style, starting as the platform's; setting it changes what
 * later reads return.
 */
#include "screens/navigation/page_transition.h"

namespace gp {

namespace {
PageTransition g_defaultTransition = PageTransition::platform;
} // namespace

PageTransition defaultPageTransition() {
    return g_defaultTransition;
}

void setDefaultPageTransition(PageTransition transition) {
    g_defaultTransition = transition;
}

} // namespace gp
