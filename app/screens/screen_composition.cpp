/*
 * Wires the screens to the provider container: it reads services there and hands them to view
 * models as pointers and small callbacks. The root models are built directly, while other pages
 * are registered by name with a view and a factory and built on demand. Creating a page runs the
 * factory first, passes the result to the QML view as an initial property, and then makes the page
 * its owner. The callbacks hold references to the settings notifier, so the container must outlive
 * the models that use them.
 */
#include "screens/screen_composition.h"

#include "foundation/app_error.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/theme/dynamic_colors.h"
#include "foundation/theme/platform_brightness.h"
#include "foundation/utils/platform.h"
#include "screens/kit/view_kit.h"
#include "screens/root/root_switch_model.h"
#include "screens/root/root_view_model.h"
#include "screens/welcome/welcome_view_model.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

namespace gp {

ScreenComposition::ScreenComposition(ProviderContainer& container) : m_container(container) {}

RootViewModel* ScreenComposition::createRootViewModel(QObject* parent) const {
    SettingsNotifier& notifier = m_container.read<SettingsProvider>();
    // The callback reads the notifier's state at each call, so the model sees the current settings
    // and not a snapshot from its construction.
    ThemeSettingsSource settings{&notifier,
                                 [&notifier] { return themeSettingsSelector(notifier.state()); }};
    auto* model = new RootViewModel(std::move(settings), m_container.read<DynamicColorsProvider>(),
                                    &platformBrightness(), parent);
    // The desktop's accent colour is followed while the app runs.
    QObject::connect(&systemAccent(), &SystemAccent::colorsChanged, model,
                     [model] { model->setDynamicColors(systemAccent().colors()); });
    return model;
}

RootSwitchModel* ScreenComposition::createRootSwitchModel(QObject* parent) const {
    const WelcomeServices services = welcomeServices();
    // The services are captured by value because the switch model may call this factory long after
    // this method has returned.
    return new RootSwitchModel(
        m_container.readShared<PersistenceProvider>(),
        [services](WelcomeViewModel::OnDone onDone, QObject* owner) {
            return new WelcomeViewModel(services, std::move(onDone), owner);
        },
        parent);
}

WelcomeServices ScreenComposition::welcomeServices() const {
    SettingsNotifier& settings = m_container.read<SettingsProvider>();
    WelcomeServices services;
    services.locales = &localeSettings();
    services.settings = &settings;
    services.storedLocale = [&settings] { return settings.state().locale; };
    services.setLocale = [&settings](std::optional<AppLocale> locale) {
        return settings.setLocale(locale);
    };
    // The tray menu follows every change of language by itself (the composition root sets
    // that up), so the welcome pages need not rebuild it.
    services.desktopPointer = isDesktop();
    return services;
}

void ScreenComposition::registerPage(const QString& name, QUrl view, ViewModelFactory viewModel) {
    m_pages[name] = Page{std::move(view), std::move(viewModel)};
}

QQuickItem* ScreenComposition::createPage(const QString& name, QQmlEngine& engine, ViewKit& kit,
                                          const QVariantMap& extra) const {
    const auto it = m_pages.find(name);
    if (it == m_pages.end())
        throw AppError(QStringLiteral("There is no page named ") + name);
    QQmlComponent component(&engine, it->second.view);
    // A view that is still loading is not ready either, so this needs a URL that loads at once,
    // such as a local file or a resource.
    if (!component.isReady())
        throw AppError(QStringLiteral("The page ") + name +
                       QStringLiteral(" could not be loaded: ") + component.errorString());
    // Held here until the page exists, so a failed creation deletes the view model instead of
    // leaking it.
    std::unique_ptr<QObject> viewModel(it->second.viewModel(m_container));
    QVariantMap properties = extra;
    // Inserted after the copy of `extra`, so entries of the same name there are replaced by these
    // two.
    properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(viewModel.get()));
    properties.insert(QStringLiteral("kit"), QVariant::fromValue(&kit));
    auto* page = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
    if (!page)
        throw AppError(QStringLiteral("The page ") + name +
                       QStringLiteral(" could not be created: ") + component.errorString());
    // The view model lives exactly as long as its page.
    viewModel.release()->setParent(page);
    // The page has no parent yet: the caller takes ownership and places it in a scene.
    return page;
}

} // namespace gp
