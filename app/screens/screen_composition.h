#pragma once
// The screens' composition root: the only code of the screens that reads the provider
// container. It builds the root's view model and every page's, and creates each page with its
// view model and the view kit as required properties, so no view reaches for shared state.

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <map>

class QObject;
class QQmlEngine;
class QQuickItem;

namespace gp {

class ProviderContainer;
class RootSwitchModel;
class RootViewModel;
class ViewKit;
struct WelcomeServices;

class ScreenComposition {
public:
    // Builds a page's view model from the container. The page owns what it answers: a view
    // model is mounted exactly while its page exists, so a step after a wait re-checks a
    // QPointer to it.
    using ViewModelFactory = std::function<QObject*(ProviderContainer&)>;

    explicit ScreenComposition(ProviderContainer& container);

    // The root's model: theme settings from the settings notifier, dynamic colours from their
    // provider, the desktop's brightness from the session bus.
    RootViewModel* createRootViewModel(QObject* parent = nullptr) const;
    // The root's home: the welcome pages over the home until the first run is completed.
    RootSwitchModel* createRootSwitchModel(QObject* parent = nullptr) const;
    // What the welcome pages use: the app's locales, the language setting and the tray.
    WelcomeServices welcomeServices() const;

    // A page by name: its view (a QML file) and the builder of its view model. Registering a
    // name again replaces it.
    void registerPage(const QString& name, QUrl view, ViewModelFactory viewModel);
    bool hasPage(const QString& name) const { return m_pages.count(name) > 0; }

    // The page's view with "viewModel" and "kit" set (and `extra`, its other required
    // properties). Throws AppError for an unknown page or with the view's QML errors.
    QQuickItem* createPage(const QString& name, QQmlEngine& engine, ViewKit& kit,
                           const QVariantMap& extra = {}) const;

private:
    struct Page {
        QUrl view;
        ViewModelFactory viewModel;
    };

    ProviderContainer& m_container;
    std::map<QString, Page> m_pages;
};

} // namespace gp
