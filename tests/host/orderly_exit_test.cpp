// A whole instance ends in order: on the quit request the server stops and the app's objects go
// while the event loop, the application object and the host's messenger still exist. Run in the
// sanitizer build as well, where a use after free or a leak of a destroyed object's work ends
// the process with a report.

#include "support/lone_instance.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace gp;

TEST(OrderlyExit, TwentyStartsAndEndsExitZeroWithoutExitWarnings) {
    GP_REQUIRE_PRIVATE_NETWORK();
    test::TemporaryHome home;
    // Lines that only a late destruction prints: TLS objects after the toolkit's backend went,
    // objects used or deleted after their thread's loop, and any sanitizer report.
    const QList<QByteArray> exitWarnings{"No TLS backend", "QObject",   "QSocketNotifier",
                                         "QTimer",         "Sanitizer", "runtime error"};
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        test::LoneInstance instance(test::LoneInstance::defaultEnvironment(home));
        ASSERT_TRUE(instance.start());
        ASSERT_TRUE(instance.waitForOutput("Server started."))
            << instance.output().toStdString() << instance.errors().toStdString();
        ASSERT_TRUE(instance.stop());
        EXPECT_EQ(instance.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(instance.process().exitCode(), 0);
        const QByteArray all = instance.output() + instance.errors();
        EXPECT_TRUE(instance.output().trimmed().endsWith("Server stopped.")) << all.toStdString();
        for (const QByteArray& warning : exitWarnings)
            EXPECT_FALSE(all.contains(warning)) << warning.toStdString() << "\n"
                                                << all.toStdString();
        if (HasFailure())
            break;
    }
}
