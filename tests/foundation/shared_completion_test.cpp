// A completion awaited by several coroutines: each gets the outcome, and only from the event loop.

#include "foundation/async/shared_completion.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace gp;

namespace {

void drainEvents() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::sendPostedEvents();
}

// Records what its wait gave: the value, or the failure's message.
QCoro::Task<> awaitInto(SharedCompletion<QString> completion, QStringList& seen) {
    try {
        seen << QStringLiteral("value ") + co_await completion.wait();
    } catch (const std::exception& e) {
        seen << QStringLiteral("failure ") + QString::fromUtf8(e.what());
    }
}

struct Outcome {
    const char* name;
    bool fails;
    QString seen;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << outcome.name;
}

class SharedCompletionTest : public ::testing::TestWithParam<Outcome> {};

} // namespace

TEST_P(SharedCompletionTest, EveryWaiterGetsTheOutcomeFromTheEventLoop) {
    const Outcome& outcome = GetParam();
    SharedCompletion<QString> completion;
    QStringList seen;
    for (int i = 0; i < 3; ++i)
        awaitInto(completion, seen);
    EXPECT_FALSE(completion.isDone());

    if (outcome.fails)
        completion.fail(std::make_exception_ptr(std::runtime_error("refused")));
    else
        completion.complete(QStringLiteral("ready"));
    completion.complete(QStringLiteral("later")); // the first outcome holds
    EXPECT_TRUE(completion.isDone());
    EXPECT_TRUE(seen.isEmpty()) << "a waiter ran inside the code that completed it";

    drainEvents();
    EXPECT_EQ(seen, QStringList({outcome.seen, outcome.seen, outcome.seen}));

    // A wait that starts after the end gets the same outcome at once.
    awaitInto(completion, seen);
    EXPECT_EQ(seen.size(), 4);
    EXPECT_EQ(seen.last(), outcome.seen);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SharedCompletionTest,
                         ::testing::Values(Outcome{"Result", false, "value ready"},
                                           Outcome{"Failure", true, "failure refused"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SharedCompletion, CopiesShareOneCompletion) {
    SharedCompletion<> first;
    const SharedCompletion<> copy = first;
    EXPECT_EQ(copy, first);
    EXPECT_FALSE(SharedCompletion<>() == first);
    first.complete();
    EXPECT_TRUE(copy.isDone());
}
