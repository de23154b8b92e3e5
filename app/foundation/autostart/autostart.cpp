/*
 * Brings the macOS login item to the wanted state through the host channel: query, switch on a
 * difference, query again. The helpers report failure by throwing, and setAutostartEnabled turns
 * that into a log line and false.
 */
#include "foundation/autostart/autostart.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "foundation/utils/platform.h"

#include <QVariantMap>

namespace gp {

namespace {

// The reference stays valid across the await because the caller holds the channel in its own frame
// until this ends.
QCoro::Task<bool> isLaunchedAtLogin(const HostChannel& host) {
    const MethodResult answer =
        co_await host.invoke(QStringLiteral("launchAtLoginIsEnabled"), QVariant());
    if (!answer.isSuccess())
        throw AppError(answer.kind == MethodResult::Kind::NotImplemented
                           ? QStringLiteral("The host cannot start the app at login")
                           : QStringLiteral("The host could not read the login item: ") +
                                 answer.errorMessage);
    // The type check comes first because toBool would also convert other types, such as the text
    // "true"; a success without a bool reads as off.
    co_return answer.value.typeId() == QMetaType::Bool&& answer.value.toBool();
}

QCoro::Task<> switchLoginItem(HostChannel host, bool enable) {
    const bool before = co_await isLaunchedAtLogin(host);
    // Already in the wanted state, which counts as success.
    if (before == enable)
        co_return;
    const QVariantMap arguments{{QStringLiteral("enable"), enable}};
    // The answer tells nothing (the host answers with nothing in every case): the state does.
    co_await host.invoke(QStringLiteral("launchAtLoginEnable"), arguments);
    const bool after = co_await isLaunchedAtLogin(host);
    if (after != enable)
        throw AppError(enable ? QStringLiteral("The login item could not be added")
                              : QStringLiteral("The login item could not be removed"));
}

} // namespace

QCoro::Task<bool> setAutostartEnabled(HostChannel host, bool enable) {
    if (!isCurrentPlatformIn({TargetPlatform::macos}))
        co_return false;
    try {
        co_await switchLoginItem(host, enable);
        co_return true;
    } catch (const std::exception& e) {
        Logger::get(QStringLiteral("AutoStartHelper"))
            .warning(QStringLiteral("Could not init auto start"), errorText(e));
    }
    // Reached only after a caught failure.
    co_return false;
}

} // namespace gp
