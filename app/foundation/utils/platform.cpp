/*
 * Answers which platform the app runs as. The list check and isDesktop() both ask
 * currentPlatform(), so a platform set by a test reaches them too.
 */
#include "foundation/utils/platform.h"

#include <algorithm>

namespace gp {

namespace {
constexpr TargetPlatform kBuiltPlatform = TargetPlatform::macos;
// While this is empty, the built-in platform counts.
std::optional<TargetPlatform> g_testPlatform;
} // namespace

TargetPlatform currentPlatform() {
    return g_testPlatform.value_or(kBuiltPlatform);
}

bool isCurrentPlatformIn(std::initializer_list<TargetPlatform> platforms) {
    return std::find(platforms.begin(), platforms.end(), currentPlatform()) != platforms.end();
}

bool isDesktop() {
    return isCurrentPlatformIn(
        {TargetPlatform::linux, TargetPlatform::windows, TargetPlatform::macos});
}

void setPlatformForTesting(std::optional<TargetPlatform> platform) {
    g_testPlatform = platform;
}

} // namespace gp
