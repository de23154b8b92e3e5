// The diagnostics page as the app opens it, on the X display: its "Copy" puts the system
// information's blocks on the clipboard as another program reads them.

#include "foundation/logging/network_log.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/network_log/network_log_screen.h"
#include "screens/network_log/network_log_view_model.h"
#include "screens/root/root_screens.h"
#include "support/root_fixture.h"
#include "support/test_env.h"
#include "view_search.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Runs xclip while this process keeps answering the clipboard's requests.
QByteArray readClipboard() {
    QProcess xclip;
    QSignalSpy finished(&xclip, &QProcess::finished);
    xclip.start("xclip", {"-selection", "clipboard", "-o"});
    if (!finished.wait(15000))
        return {};
    return xclip.readAllStandardOutput();
}

class SystemInfoClipboard : public test::RootFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the X display";
        start();
        container.override<PersistenceProvider>(
            std::shared_ptr<PersistenceService>(&service, [](PersistenceService*) {}));
        mountRootScreens(container, *root);
    }

    test::TemporaryHome home;
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open();
    PersistenceService service{store,
                               makeKeyFileStore(home.configDir() + "/glanceport/key"),
                               home.dataDir() + "/glanceport",
                               false,
                               std::nullopt,
                               localeSettings()};
    ProviderContainer container;
};

} // namespace

TEST_F(SystemInfoClipboard, CopyPutsTheBlocksOnTheClipboardForAnotherProgram) {
    test::runTask(container.read<SettingsProvider>().setDeviceName("Studio"));
    openNetworkLogPage(container);
    waitStackIdle();
    QQuickItem* page = test::findItemIn(window->contentItem(), "networkLogPage");
    ASSERT_NE(page, nullptr);
    auto* model = qobject_cast<NetworkLogViewModel*>(page->property("viewModel").value<QObject*>());
    ASSERT_NE(model, nullptr);
    // The description of this computer arrives after the page opens; until then it reads "-".
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->systemInfo() != "-"; }, 10000));

    click(test::findItemIn(window->contentItem(), "infoTab"));
    settle();
    // Pressed as a screen reader does: it lies below the fold.
    QMetaObject::invokeMethod(test::findItemIn(window->contentItem(), "copyInfo"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices().shown(); }, 5000));
    EXPECT_EQ(notices().message(), "Copied to clipboard");

    const QString pasted = QString::fromUtf8(readClipboard());
    EXPECT_EQ(pasted, test::runTask(model->systemInfoText()));
    EXPECT_TRUE(pasted.startsWith("Device name\nStudio\n\nIP\n")) << pasted.toStdString();
    EXPECT_NE(pasted.indexOf("\n\nSystem info\n{"), -1) << pasted.toStdString();
    EXPECT_NE(pasted.indexOf("\n\nSettings\n{deviceName: Studio, "), -1) << pasted.toStdString();
}
