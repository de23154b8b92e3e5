// The composition root: a page gets the view model built from the container and the kit as
// required properties, the view model is mounted exactly while its page exists, and unknown or
// broken pages fail with their reason.

#include "foundation/app_error.h"
#include "foundation/providers/provider_container.h"
#include "screens/root/app_root.h"
#include "screens/root/first_frame.h"
#include "screens/screen_composition.h"
#include "support/test_env.h"
#include "support/view_harness.h"

#include <QPointer>
#include <QQmlPropertyMap>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace gp;

namespace {
struct GreetingProvider {
    using Value = QString;
    static std::shared_ptr<QString> create(ProviderContainer&) {
        return std::make_shared<QString>(QStringLiteral("Hello"));
    }
};

QUrl viewUrl(const char* name) {
    return QUrl::fromLocalFile(test::sourceDir() + "/tests/screens/views/" + name);
}
} // namespace

TEST(ScreenComposition, APageGetsItsViewModelFromTheContainerAndLivesWithIt) {
    test::ViewHarness ui;
    ProviderContainer container;
    ScreenComposition composition(container);
    int built = 0;
    composition.registerPage("greeting", viewUrl("GreetingPage.qml"),
                             [&](ProviderContainer& c) -> QObject* {
                                 ++built;
                                 auto* model = new QQmlPropertyMap;
                                 model->insert("greeting", c.read<GreetingProvider>());
                                 return model;
                             });
    ASSERT_TRUE(composition.hasPage("greeting"));

    QQuickItem* page = composition.createPage("greeting", ui.engine(), ui.kit(), {{"suffix", "!"}});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(page->property("text").toString(), "Hello Settings!");
    QPointer<QObject> viewModel = page->property("viewModel").value<QObject*>();
    ASSERT_FALSE(viewModel.isNull());
    // Unmounting the page ends its view model: a step after a wait sees that.
    delete page;
    EXPECT_TRUE(viewModel.isNull());
}

TEST(ScreenComposition, UnknownAndBrokenPagesFailWithTheirReason) {
    test::ViewHarness ui;
    ProviderContainer container;
    ScreenComposition composition(container);
    try {
        composition.createPage("nowhere", ui.engine(), ui.kit());
        ADD_FAILURE() << "an unknown page was created";
    } catch (const AppError& e) {
        EXPECT_TRUE(QString(e.what()).contains("nowhere")) << e.what();
    }
    // The greeting page without its required suffix.
    bool built = false;
    composition.registerPage("greeting", viewUrl("GreetingPage.qml"), [&](ProviderContainer&) {
        built = true;
        return static_cast<QObject*>(new QQmlPropertyMap);
    });
    EXPECT_THROW(composition.createPage("greeting", ui.engine(), ui.kit()), AppError);
    EXPECT_TRUE(built);
}

TEST(ScreenComposition, TheAppRootCreatesPagesThroughItsComposition) {
    QQuickWindow window;
    FirstFrame frame;
    ProviderContainer container;
    auto* root = new AppRoot(&window, new RootViewModel({}, std::nullopt, nullptr), frame);
    EXPECT_THROW(root->createPage("greeting"), AppError); // nothing composed yet
    auto composition = std::make_unique<ScreenComposition>(container);
    composition->registerPage("greeting", viewUrl("GreetingPage.qml"), [](ProviderContainer& c) {
        auto* model = new QQmlPropertyMap;
        model->insert("greeting", c.read<GreetingProvider>());
        return static_cast<QObject*>(model);
    });
    root->setComposition(std::move(composition));
    root->start();
    QQuickItem* page = root->createPage("greeting", {{"suffix", "?"}});
    EXPECT_EQ(page->property("text").toString(), "Hello Settings?");
    EXPECT_EQ(page->parent(), root); // it goes with the root, before the root's engine
}
