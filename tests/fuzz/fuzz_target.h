#pragma once
// A fuzz target's entry. In the fuzz tree each target is a libFuzzer program of its own and the
// entry is libFuzzer's; in the test trees every target is a named function that the replay test
// calls with the seeds and earlier findings.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

#ifdef GP_FUZZ_ENTRY
#define GP_FUZZ_TARGET(name)                                                                       \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define GP_FUZZ_TARGET(name) int gpFuzz_##name(const std::uint8_t* data, std::size_t size)
#endif

// A broken invariant ends the process, in the fuzzer and in the replay test alike: libFuzzer
// keeps the input that did it.
#define GP_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition))                                                                          \
            gp::fuzz::fail(#condition, __FILE__, __LINE__);                                        \
    } while (false)

namespace gp::fuzz {

[[noreturn]] void fail(const char* condition, const char* file, int line);

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Runs a task to its end on the event loop and hands back its value or rethrows its failure
// (the toolkit's own blocking wait never returns from a task that throws).
template <class T> T finish(QCoro::Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto run = [](QCoro::Task<T> inner, std::optional<T>& value, std::exception_ptr& failure,
                  bool& finished) -> QCoro::Task<> {
        try {
            value = co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    };
    QCoro::Task<> runner = run(std::move(task), result, error, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void finish(QCoro::Task<> task) {
    std::exception_ptr error;
    bool done = false;
    auto run = [](QCoro::Task<> inner, std::exception_ptr& failure,
                  bool& finished) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    };
    QCoro::Task<> runner = run(std::move(task), error, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
}

// A folder of the process's own for targets that write files, made once and emptied by
// resetScratch.
const QString& scratchFolder();
void resetScratch();

} // namespace gp::fuzz
