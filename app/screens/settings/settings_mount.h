#pragma once
// The settings and About pages over the app's providers: their models for the wide home's
// tabs, the pushed standalone pages of the compact layout, the licences page, and the welcome
// pages opened again from the settings.

#include "foundation/providers/provider_container.h"
#include "screens/about/about_view_model.h"
#include "screens/navigation/navigator.h"
#include "screens/settings/settings_view_model.h"

#include <QObject>
#include <QPointer>

namespace gp {

class AppRoot;
struct WelcomeServices;

SettingsViewModel::Dependencies settingsDependencies(ProviderContainer& container,
                                                     QPointer<AppRoot> root);
AboutViewModel::Dependencies aboutDependencies(ProviderContainer& container,
                                               QPointer<AppRoot> root);

// Pushes "Licenses" with its model, which it owns.
void showLicensesPage(Navigator& navigator);
// Pushes the welcome pages with a fade; their "Get started" (or close) ends their own route
// with true, whatever lies above or below it. Answers that route's result.
QCoro::Task<RouteResult> showWelcomeAgain(Navigator& navigator, WelcomeServices services);

// What the home page makes its settings and About tabs with.
class SettingsPages : public QObject {
    Q_OBJECT
public:
    SettingsPages(ProviderContainer& container, AppRoot& root, QObject* parent = nullptr);

    // A model for one tab view, which owns it.
    Q_INVOKABLE QObject* createSettings(QObject* view);
    Q_INVOKABLE QObject* createAbout(QObject* view);

private:
    ProviderContainer& m_container;
    QPointer<AppRoot> m_root;
};

// The standalone pages, pushed on the root's navigator (nothing while there is none).
void pushSettingsPage(ProviderContainer& container, AppRoot& root);
void pushAboutPage(ProviderContainer& container, AppRoot& root);

// Hands the root's home page its SettingsPages (as "settingsPages"); the page owns it.
void mountSettingsPages(ProviderContainer& container, AppRoot& root);

} // namespace gp
