/*
 * Builds the root of the running app and owns what hangs on it. runAppRoot() creates the models
 * and the AppRoot, hands over the root switch and the composition, and calls start(), which makes
 * the QML engine, the root view, the navigation and the shortcuts. Only then are the pictures and
 * the screens installed, and the window watcher comes last. The AppRoot is a child of the window,
 * while the models, the kit, the notices and the views are children of the AppRoot.
 */
#include "screens/root/app_root.h"

#include "foundation/app_error.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/providers/core_providers.h"
#include "foundation/window/main_window.h"
#include "foundation/window/window_bounds.h"
#include "gallery/images/gallery_image_provider.h"
#include "screens/devices/device_edit_dialog.h"
#include "screens/devices/device_screens.h"
#include "screens/gallery/gallery_screens.h"
#include "screens/kit/layout/layout_metrics.h"
#include "screens/kit/view_kit.h"
#include "screens/navigation/navigator.h"
#include "screens/notices/notice_host.h"
#include "screens/pairing/pairing_request_screen.h"
#include "screens/root/first_frame.h"
#include "screens/root/home_mount.h"
#include "screens/root/root_screens.h"
#include "screens/root/root_switch_model.h"
#include "screens/root/system_brightness.h"
#include "screens/screen_composition.h"
#include "screens/settings/settings_mount.h"
#include "screens/shortcuts/app_shortcuts.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStringList>

#include <utility>

namespace gp {

// Takes effect once per process; later calls return at once. A variant already set in the
// environment is kept.
void setUpQuickControlsStyle() {
    // Only before the first QML that uses the controls; later engines share the choice.
    static bool done = false;
    if (done)
        return;
    done = true;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The compact variant of the Material controls: the desktop's denser visual density.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_MATERIAL_VARIANT"))
        qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
}

// Members are built in declaration order, so m_timers must stay declared before m_notices, which
// is given a copy of it. Without locales the kit uses the shared localeSettings().
AppRoot::AppRoot(QQuickWindow* window, RootViewModel* model, FirstFrame& firstFrame,
                 LocaleSettings* locales, TimerFactory timers)
    : QObject(window), m_window(window), m_model(model),
      m_kit(new ViewKit(locales ? *locales : localeSettings(), model, this)),
      m_firstFrame(firstFrame), m_timers(std::move(timers)),
      m_notices(new NoticeHost(m_timers, this)) {
    m_model->setParent(this);
    m_kit->layoutMetrics().setWindow(window);
}

AppRoot::~AppRoot() {
    // Every open route answers none before its views go.
    delete std::exchange(m_shortcuts, nullptr);
    // The shortcuts were built on the navigation, so they go before it. exchange() clears each
    // member before the delete, so code that runs during the destruction finds null there and not
    // a half-destroyed object.
    delete std::exchange(m_navigation, nullptr);
    // The views (the root and the pages made for it) go before the engine that runs their
    // bindings; the engine is a member, so it would outlive them otherwise.
    qDeleteAll(findChildren<QQuickItem*>(Qt::FindDirectChildrenOnly));
}

// Runs once, after setRootSwitch(). A failure to load or create the root view throws, and the
// first frame is then not told of a completed view.
void AppRoot::start() {
    if (!m_window)
        throw AppError(QStringLiteral("The main window is missing"));
    setUpQuickControlsStyle();
    registerKitTypes();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));

    m_window->setTitle(m_model->title());
    // Called at once for the first colour and again at each colour change. With this root as the
    // connection's context, the calls end when the root does.
    const auto applyWindowColor = [this] {
        if (m_window)
            m_window->setColor(m_model->shownColors().background);
    };
    applyWindowColor();
    connect(m_model, &RootViewModel::colorsChanged, this, applyWindowColor);

    QQmlComponent component(m_engine.get(), QUrl(QString::fromLatin1(kRootViewUrl)));
    if (component.isError())
        throw AppError(QStringLiteral("The root view could not be loaded: ") +
                       component.errorString());
    // Creation is split in two so that the properties and both parents are in place before
    // completeCreate() finishes the bindings and runs the completion handlers.
    QObject* object = component.beginCreate(m_engine->rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        // Covers a failed creation, where the object is null and the delete does nothing, and a
        // root object that is not a visual item.
        delete object;
        throw AppError(QStringLiteral("The root view could not be created: ") +
                       component.errorString());
    }
    component.setInitialProperties(
        item, {{QStringLiteral("viewModel"), QVariant::fromValue(m_model)},
               {QStringLiteral("kit"), QVariant::fromValue(m_kit)},
               {QStringLiteral("notices"), QVariant::fromValue(m_notices)},
               {QStringLiteral("rootSwitch"), QVariant::fromValue<QObject*>(m_rootSwitch)}});
    // The two parents do different work: this one owns the item and lets the destructor find it,
    // the next one places it in the window's scene.
    item->setParent(this);
    item->setParentItem(m_window->contentItem());
    component.completeCreate();
    if (component.isError()) {
        delete item;
        throw AppError(QStringLiteral("The root view could not be created: ") +
                       component.errorString());
    }
    // Set before the navigation is made, because navigator() searches inside m_rootItem.
    m_rootItem = item;
    m_navigation =
        new Navigator(navigator(), item->findChild<QObject*>(QStringLiteral("pageTransitions")),
                      *m_engine, *m_kit, this);
    AppShortcuts::Actions actions;
    // Looked up at each call and not captured now: runAppRoot() sets the watcher only after
    // start() has returned.
    actions.windowWatcher = [this] { return m_windowWatcher; };
    // The exit handler is also read when the action runs, so one set later still counts; without
    // one the application quits.
    actions.exitApp = [this] {
        if (m_exitApp)
            m_exitApp();
        else
            QCoreApplication::quit();
    };
    actions.timers = m_timers;
    m_shortcuts = new AppShortcuts(*m_navigation, m_window, std::move(actions), this);
    // These two cannot be initial properties: the navigation is built on items inside the finished
    // view, and the shortcuts on the navigation.
    item->setProperty("navigation", QVariant::fromValue<QObject*>(m_navigation));
    item->setProperty("shortcuts", QVariant::fromValue<QObject*>(m_shortcuts));
    m_firstFrame.rootViewCompleted();
}

void AppRoot::setComposition(std::unique_ptr<ScreenComposition> composition) {
    m_composition = std::move(composition);
}

// To be called before start(), which passes the pointer to the root view once; a model set later
// would not reach it. The root becomes the model's parent, and null is allowed.
void AppRoot::setRootSwitch(RootSwitchModel* model) {
    m_rootSwitch = model;
    if (model)
        model->setParent(this);
}

// Throws until both the composition is set and start() has made the engine. The page becomes a
// direct child of the root, which is how the destructor finds it and deletes it before the engine.
QQuickItem* AppRoot::createPage(const QString& name, const QVariantMap& extra) {
    if (!m_composition || !m_engine)
        throw AppError(QStringLiteral("The screens are not composed yet"));
    QQuickItem* page = m_composition->createPage(name, *m_engine, *m_kit, extra);
    page->setParent(this);
    return page;
}

// Null until start() has stored the root view, or when the view holds no item of that name.
QQuickItem* AppRoot::navigator() const {
    return m_rootItem ? m_rootItem->findChild<QQuickItem*>(QStringLiteral("rootNavigator"))
                      : nullptr;
}

// The composition made here lasts only for this call; the model stays with the given parent.
RootViewModel* createRootViewModel(ProviderContainer& container, QObject* parent) {
    return ScreenComposition(container).createRootViewModel(parent);
}

// Nothing in the body waits, so the steps run straight through in this order. An exception from
// one of them reaches whoever awaits the task.
QCoro::Task<AppRoot*> runAppRoot(ProviderContainer& container, QQuickWindow* window,
                                 FirstFrame& firstFrame, MainWindowWatcher::Shell shell,
                                 HomeStarter startHome) {
    QPointer<QQuickWindow> guard(window);
    if (!guard)
        throw AppError(QStringLiteral("The main window is missing"));
    auto composition = std::make_unique<ScreenComposition>(container);
    // The window owns the root from here on, so a throw in a later step does not leave it without
    // an owner.
    auto* root = new AppRoot(window, composition->createRootViewModel(), firstFrame);
    // The switch model is made while the composition is still held here; the next line moves the
    // composition into the root.
    root->setRootSwitch(composition->createRootSwitchModel());
    root->setComposition(std::move(composition));
    root->start();
    followThemeBrightness(*root->model(), container.readShared<MainWindowProvider>());
    // One provider of the gallery's pictures for every view of the engine.
    installGalleryImages(*root->engine(), container);
    mountRootScreens(container, *root);
    mountPairingRequestPage(container, *root);
    mountHome(container, *root, firstFrame, std::move(startHome));
    mountDevicesTab(container, *root, showDeviceEditDialog);
    mountGalleryPage(container, *root);
    mountSettingsPages(container, *root);
    auto* watcher = new MainWindowWatcher(container.readShared<MainWindowProvider>(),
                                          container.readShared<WindowDimensionsProvider>(),
                                          std::move(shell), systemTimerFactory(), root);
    // From here on the shortcuts' lookup finds the watcher, even before it starts.
    root->setWindowWatcher(watcher);
    watcher->start(firstFrame);
    co_return root;
}

} // namespace gp
