// The main of every test program: a QApplication (offscreen unless a test asks for X11) inside a
// network namespace of the process's own, so that nothing a test starts can reach the network,
// with the program's files where the build tree keeps them.

#include "foundation/utils/install_paths.h"
#include "support/test_env.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {
// With GP_TEST_STRICT=1 (as in CI) a skipped test fails: a skip there means a check that did
// not run, which gtest would otherwise count as passed.
class SkipsFail : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const ::testing::TestResult* result = test.result();
        if (!result->Skipped())
            return;
        std::string reason;
        for (int i = 0; i < result->total_part_count(); ++i) {
            if (result->GetTestPartResult(i).skipped())
                reason = result->GetTestPartResult(i).message();
        }
        ADD_FAILURE() << "skipped under GP_TEST_STRICT=1: " << reason;
    }
};
} // namespace

int main(int argc, char** argv) {
    gp::test::enterPrivateNetworkNamespace();
    // The system bus is a socket file, reachable from any network namespace: nothing a test
    // starts may talk to this machine's bus or avahi-daemon. A test that needs a bus starts its
    // own and passes its address on.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", gp::test::unreachableBusAddress());
    if (qEnvironmentVariableIsEmpty("GP_TEST_USE_X11"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's tools and the locale modules are in the build tree's bin/ and lib/, not
    // beside the test.
    gp::setInstallPaths({gp::test::binDir(), gp::test::buildDir() + "/lib/glanceport"});
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIntValue("GP_TEST_STRICT") == 1)
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipsFail);
    const int status = RUN_ALL_TESTS();
    // Objects whose deletion was left to the event loop go before the application does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
