#include "screens/root/app_root.h"

#include "foundation/app_error.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/providers/core_providers.h"
#include "foundation/theme/platform_brightness.h"
#include "screens/kit/layout/layout_metrics.h"
#include "screens/kit/view_kit.h"
#include "screens/root/first_frame.h"
#include "screens/screen_composition.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStringList>

namespace gp {

namespace {
} // namespace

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

AppRoot::AppRoot(QQuickWindow* window, RootViewModel* model, FirstFrame& firstFrame,
                 LocaleSettings* locales)
    : QObject(window), m_window(window), m_model(model),
      m_kit(new ViewKit(locales ? *locales : localeSettings(), model, this)),
      m_firstFrame(firstFrame) {
    m_model->setParent(this);
    m_kit->layoutMetrics().setWindow(window);
}

AppRoot::~AppRoot() {
    // The views (the root and the pages made for it) go before the engine that runs their
    // bindings; the engine is a member, so it would outlive them otherwise.
    qDeleteAll(findChildren<QQuickItem*>(Qt::FindDirectChildrenOnly));
}

void AppRoot::start() {
    if (!m_window)
        throw AppError(QStringLiteral("The main window is missing"));
    setUpQuickControlsStyle();
    registerKitTypes();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));

    m_window->setTitle(m_model->title());
    const auto applyWindowColor = [this] {
        if (m_window)
            m_window->setColor(m_model->shownColors().background);
    };
    applyWindowColor();
    connect(m_model, &RootViewModel::colorsChanged, this, applyWindowColor);

    QQmlComponent component(m_engine.get(), QUrl(QString::fromLatin1(kRootViewUrl)));
    if (component.isError())
        throw AppError(QStringLiteral("The root view could not be loaded: ") + component.errorString());
    QObject* object = component.beginCreate(m_engine->rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        throw AppError(QStringLiteral("The root view could not be created: ") +
                       component.errorString());
    }
    component.setInitialProperties(item,
                                   {{QStringLiteral("viewModel"), QVariant::fromValue(m_model)},
                                    {QStringLiteral("kit"), QVariant::fromValue(m_kit)}});
    item->setParent(this);
    item->setParentItem(m_window->contentItem());
    component.completeCreate();
    if (component.isError()) {
        delete item;
        throw AppError(QStringLiteral("The root view could not be created: ") +
                       component.errorString());
    }
    m_rootItem = item;
    m_firstFrame.rootViewCompleted();
}

void AppRoot::setComposition(std::unique_ptr<ScreenComposition> composition) {
    m_composition = std::move(composition);
}

QQuickItem* AppRoot::createPage(const QString& name, const QVariantMap& extra) {
    if (!m_composition || !m_engine)
        throw AppError(QStringLiteral("The screens are not composed yet"));
    QQuickItem* page = m_composition->createPage(name, *m_engine, *m_kit, extra);
    page->setParent(this);
    return page;
}

QQuickItem* AppRoot::navigator() const {
    return m_rootItem ? m_rootItem->findChild<QQuickItem*>(QStringLiteral("rootNavigator")) : nullptr;
}

RootViewModel* createRootViewModel(ProviderContainer& container, QObject* parent) {
    return ScreenComposition(container).createRootViewModel(parent);
}

QCoro::Task<AppRoot*> runAppRoot(ProviderContainer& container, QQuickWindow* window,
                                 FirstFrame& firstFrame) {
    co_await platformBrightness().refresh();
    QPointer<QQuickWindow> guard(window);
    if (!guard)
        throw AppError(QStringLiteral("The main window is missing"));
    auto composition = std::make_unique<ScreenComposition>(container);
    auto* root = new AppRoot(window, composition->createRootViewModel(), firstFrame);
    root->setComposition(std::move(composition));
    root->start();
    co_return root;
}

} // namespace gp
