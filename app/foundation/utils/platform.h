#pragma once
// The platform the app was built for. It is one fixed value (macOS in this edition), compared
// in this one place; tests may set another to exercise the other platforms' branches.

#include <initializer_list>
#include <optional>

namespace gp {

enum class TargetPlatform { android, ios, linux, macos, windows };

TargetPlatform currentPlatform();
bool isCurrentPlatformIn(std::initializer_list<TargetPlatform> platforms);
// Linux, Windows or macOS.
bool isDesktop();

// Tests only: pretend to run on another platform; nullopt restores the built-in one.
void setPlatformForTesting(std::optional<TargetPlatform> platform);

} // namespace gp
