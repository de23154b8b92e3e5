// An office of whole instances on one bridge, in namespaces of the test's own: every list is
// complete after the starts, and again after a network change that reaches all at once.

#include "support/e2e_instances.h"
#include "support/test_env.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace gp::test;

namespace {

constexpr int kOffice = 20;

QString memberName(int i) {
    // "oa", "ob", ...: a few lower-case letters each.
    return QStringLiteral("o") + QChar(QLatin1Char(char('a' + i)));
}
QString firstAddress(int i) {
    return QStringLiteral("10.94.0.%1").arg(10 + i);
}
QString secondAddress(int i) {
    return QStringLiteral("10.94.0.%1").arg(110 + i);
}

} // namespace

TEST(OfficeInstancesTest, EveryListIsCompleteAfterTheStartsAndAfterANetworkChangeEverywhere) {
    QList<NamespaceGroup::Member> members;
    for (int i = 0; i < kOffice; ++i)
        members.append({memberName(i), firstAddress(i)});
    NamespaceGroup net(members);
    if (!net.isReady())
        GTEST_SKIP() << "network namespaces cannot be made here: " << net.error().toStdString();

    std::vector<std::unique_ptr<Instance>> office;
    for (int i = 0; i < kOffice; ++i)
        office.push_back(std::make_unique<Instance>(memberName(i), net.of(memberName(i))));
    QList<QProcess*> processes;
    QElapsedTimer clock;
    clock.start();
    // Started one after another without waiting, as an office's machines come up.
    for (auto& instance : office) {
        ASSERT_TRUE(instance->launch({}));
        processes << instance->process();
    }
    for (auto& instance : office)
        ASSERT_TRUE(instance->waitUntilServing()) << instance->output().toStdString();
    const qint64 serving = clock.elapsed();

    auto complete = [&](QStringList& short_) {
        short_.clear();
        for (int i = 0; i < kOffice; ++i) {
            const qsizetype n = listedAddresses(office[i]->output()).size();
            if (n != kOffice - 1)
                short_ << QStringLiteral("%1 lists %2").arg(memberName(i)).arg(n);
        }
        return short_.isEmpty();
    };
    QStringList missing;
    EXPECT_TRUE(waitUntil([&] { return complete(missing); }, 60000, processes))
        << missing.join(", ").toStdString();
    const qint64 found = clock.elapsed();

    // A second address on every instance at once: each restarts its discovery.
    for (int i = 0; i < kOffice; ++i)
        ASSERT_TRUE(
            runTool("ip", {"-n", net.of(memberName(i)), "addr", "add", secondAddress(i) + "/24",
                           "dev", NamespaceGroup::interfaceOf(memberName(i))})
                .ok());
    clock.restart();
    EXPECT_TRUE(waitUntil(
        [&] {
            for (auto& instance : office)
                if (!instance->output().contains("[UDP] Restarting multicast listener"))
                    return false;
            return true;
        },
        30000, processes));
    // Past the restarts' spread, their refreshes and announcements.
    waitUntil([] { return false; }, 10000, processes);
    EXPECT_TRUE(waitUntil([&] { return complete(missing); }, 60000, processes))
        << missing.join(", ").toStdString();
    std::cout << "  " << kOffice << " instances serving after " << serving
              << " ms, every list complete after " << found << " ms; after the change complete in "
              << clock.elapsed() << " ms\n";
    for (auto& instance : office)
        instance->stop();
}
