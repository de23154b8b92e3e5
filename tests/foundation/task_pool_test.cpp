// The bounded task pool: how many tasks run at once, results in completion order, when the
// stream closes, and cancel.

#include "foundation/async/task_pool.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace gp;

namespace {

// Delivers events that are already posted and never waits, so a task that is still blocked on its
// gate can't hang the test. Ten rounds are a fixed allowance for wake-ups that cause further ones.
void drainEvents() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::sendPostedEvents();
}

// Tasks that end when the test opens their gate; they count how many run at once.
struct Gates {
    // The index of a gate is the index of its task.
    std::vector<SharedCompletion<int>> gates;
    int running = 0;
    int peak = 0;
    int started = 0;

    // The sized constructor builds each completion separately. Filling the vector from one value
    // would make copies, which share one completion, and one step would then open every gate.
    explicit Gates(int count) : gates(std::size_t(count)) {}

    // Static, with the gate passed by value, so the coroutine frame owns its copy across the
    // suspension. self is a reference, so the Gates object must outlive its tasks.
    static QCoro::Task<int> task(Gates& self, SharedCompletion<int> gate) {
        ++self.started;
        // Counts the entering task before comparing, so the peak includes it.
        self.peak = std::max(self.peak, ++self.running);
        // A destructor lowers the count on both ways out. A plain decrement after the wait would
        // be skipped when the gate fails and co_await throws.
        struct Leave {
            int& running;
            ~Leave() { --running; }
        } leave{self.running};
        co_return co_await gate.wait();
    }
    std::vector<TaskPool<int>::Thunk> thunks() {
        std::vector<TaskPool<int>::Thunk> out;
        for (const auto& gate : gates)
            out.push_back([this, gate] { return task(*this, gate); });
        return out;
    }
};

QCoro::Task<> consume(TaskPool<int>& pool, std::vector<int>& results, bool& ended) {
    // The condition tests whether there is a result, not its value: task 0 yields 0 and the loop
    // must go on.
    while (const std::optional<int> result = co_await pool.next())
        results.push_back(*result);
    ended = true;
}

// One step of a run: open a gate with a value, fail it, or cancel the pool; then whether the
// stream has ended.
struct Step {
    enum Kind { open, fail, cancel } kind;
    // -1 for a cancel step, which concerns no single task.
    int task;
    bool endedAfter;
};

struct PoolCase {
    const char* name;
    int tasks;
    int limit;
    std::vector<Step> steps;
    std::vector<int> results;
    int peak;
    int started;
};

std::vector<Step> openEachInOrder(int count) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.push_back({Step::open, i, i == count - 1});
    return steps;
}

std::vector<int> upTo(int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(i * 10);
    return out;
}

void PrintTo(const PoolCase& c, std::ostream* out) {
    *out << c.name;
}

class TaskPoolTest : public ::testing::TestWithParam<PoolCase> {};

} // namespace

TEST_P(TaskPoolTest, Runs) {
    const PoolCase& c = GetParam();
    // Declared before the pool, so it is destroyed after it; the thunks hold a pointer to it.
    Gates gates(c.tasks);
    TaskPool<int> pool(c.limit, gates.thunks());
    std::vector<int> results;
    bool ended = false;
    consume(pool, results, ended);
    drainEvents();

    for (const Step& step : c.steps) {
        if (step.kind == Step::open)
            gates.gates[std::size_t(step.task)].complete(step.task * 10);
        else if (step.kind == Step::fail)
            gates.gates[std::size_t(step.task)].fail(
                std::make_exception_ptr(std::runtime_error("broken")));
        else
            pool.cancel();
        // Waiters on a gate resume from the event loop, so the step shows its effect only after
        // this.
        drainEvents();
        EXPECT_EQ(ended, step.endedAfter) << "after a step on task " << step.task;
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(pool.isClosed());
    EXPECT_EQ(pool.running(), 0);
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(gates.peak, c.peak);
    EXPECT_EQ(gates.started, c.started);
}

// Results come in completion order: opening 2, 0, 1 gives 20, 0, 10. In the cancel row tasks 0 and
// 1 are running when the pool is cancelled. The consumer still waits then, and is released when
// task 1 ends. Task 2 never starts, so started stays at 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskPoolTest,
    ::testing::Values(
        PoolCase{"FewerTasksThanTheLimit",
                 3,
                 8,
                 {{Step::open, 2, false}, {Step::open, 0, false}, {Step::open, 1, true}},
                 {20, 0, 10},
                 3,
                 3},
        PoolCase{"AHundredTasksRunEightAtATime", 100, 8, openEachInOrder(100), upTo(100), 8, 100},
        PoolCase{"CancelDropsTheRunningResultsAndSkipsTheQueue",
                 3,
                 2,
                 {{Step::cancel, -1, false}, {Step::open, 1, true}, {Step::open, 0, true}},
                 {},
                 2,
                 2},
        PoolCase{"AFailingTaskGivesNoResult",
                 2,
                 8,
                 {{Step::fail, 0, false}, {Step::open, 1, true}},
                 {10},
                 2,
                 2},
        PoolCase{"OnlyFailingTasks", 1, 8, {{Step::fail, 0, true}}, {}, 1, 1},
        PoolCase{"AnEmptyPoolEndsAtOnce", 0, 8, {}, {}, 0, 0}),
    [](const auto& test) { return std::string(test.param.name); });
