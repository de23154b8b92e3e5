#include "foundation/bootstrap.h"

#include "foundation/app_context.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/providers/core_providers.h"

#include <QCoreApplication>

namespace gp {

AppContext& appContext() {
    static AppContext context;
    return context;
}

bool isVerbose(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("-v")) ||
           arguments.contains(QStringLiteral("--verbose"));
}

bool isHiddenStart(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("/startup")) ||
           arguments.contains(QStringLiteral("-startup"));
}

QCoro::Task<std::shared_ptr<ProviderContainer>> bootstrap(QStringList arguments) {
    // 1. The toolkit is initialised by the host before the app library runs.

    // 2. Root log level and the console printer.
    logging::setRootLevel(isVerbose(arguments) ? LogLevel::all() : LogLevel::info());
    logging::setRecordSink(&printLogRecord);

    // 3. Hand-written JSON mappings need no registration: they are JsonCodec specialisations.

    // 4. Preferences store and migration.
    // 5. Plural rules (which load the locale texts).
    co_await installFallbackPluralRules(localeSettings());

    // 6. Desktop: hand-over to a running instance, tray, window manager, brightness, bounds,
    //    show the window unless started hidden.
    // 7. Image cache limit.
    // 8. Default page transition.

    // 9. The provider container with its overrides, in this order.
    auto container = std::make_shared<ProviderContainer>();
    container->override<LaunchArgsProvider>(std::make_shared<QStringList>(arguments));

    // 10. Providers that load asynchronously.
    co_return container;
}

QCoro::Task<> appMain(QStringList arguments) {
    std::shared_ptr<ProviderContainer> container;
    try {
        container = co_await bootstrap(arguments);
    } catch (const std::exception& e) {
        Logger::get(QStringLiteral("Init")).warning(QStringLiteral("Start-up failed"),
                                                    QString::fromUtf8(e.what()));
        QCoreApplication::exit(1);
        co_return;
    }
    if (!container) {
        QCoreApplication::exit(0);
        co_return;
    }
    appContext().container = container;
}

} // namespace gp
