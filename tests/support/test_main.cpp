// The main of every test program: a QApplication (offscreen unless a test asks for X11) inside a
// network namespace of the process's own, so that nothing a test starts can reach the network,
// with the program's files where the build tree keeps them.

#include "foundation/utils/install_paths.h"
#include "support/test_env.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    gp::test::enterPrivateNetworkNamespace();
    if (qEnvironmentVariableIsEmpty("GP_TEST_USE_X11"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's tools and the locale modules are in the build tree's bin/ and lib/, not
    // beside the test.
    gp::setInstallPaths({gp::test::binDir(), gp::test::buildDir() + "/lib/glanceport"});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
