// The chunked writer: when bytes reach the file, progress, cancel and clean-up.

#include "foundation/logging/logger.h"
#include "foundation/files/upload_errors.h"
#include "peer_link/files/upload_writer.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// Hands out prepared chunks; before each one it lets the test look at the file.
class ScriptedStream : public ByteChunkStream {
public:
    QList<QByteArray> chunks;
    std::function<void(int index)> beforeChunk;
    int failAt = -1;
    // Once the chunk of this index is out, the stream says no more may come.
    int exhaustedAfter = -1;
    bool stopped = false;

    QCoro::Task<std::optional<QByteArray>> next() override {
        const int index = m_next++;
        if (beforeChunk)
            beforeChunk(index);
        if (index == failAt)
            throw AppError("stream broke");
        if (index >= chunks.size())
            co_return std::nullopt;
        co_return chunks[index];
    }
    void stop() override { stopped = true; }
    bool isExhausted() const override { return exhaustedAfter >= 0 && m_next > exhaustedAfter; }
    int calls() const { return m_next; }

private:
    int m_next = 0;
};

struct FakeClock {
    std::chrono::milliseconds now{0};
    MonotonicClock clock() {
        return [this] { return now; };
    }
};

qint64 sizeOf(const QString& path) {
    return QFileInfo(path).size();
}

// Each piece is on the file before the next chunk is read, so a test sees where pieces end.
UploadWriterEnv pieceByPiece(FakeClock& time) {
    UploadWriterEnv env = defaultUploadWriterEnv();
    env.clock = time.clock();
    env.queueBound = 0;
    return env;
}

// Stands in for fdatasync on the disk thread: notes the file's size at each flush, holds the
// flushes the test names until it lets them go, and fails the one it is told to.
class TestFlush {
public:
    explicit TestFlush(QSet<int> held, int failing = -1) : m_held(held), m_failing(failing) {}
    ~TestFlush() { release(-1); }

    std::function<int(int)> function() {
        return [this](int fd) { return flush(fd); };
    }
    bool isHolding(int index) const {
        std::lock_guard lock(m_mutex);
        return m_holding.contains(index);
    }
    // -1: every flush.
    void release(int index) {
        {
            std::lock_guard lock(m_mutex);
            m_released.insert(index);
        }
        m_changed.notify_all();
    }
    QList<qint64> covered() const {
        std::lock_guard lock(m_mutex);
        return m_covered;
    }

private:
    int flush(int fd) {
        struct stat status {};
        ::fstat(fd, &status);
        std::unique_lock lock(m_mutex);
        const int index = int(m_covered.size());
        m_covered << qint64(status.st_size);
        if (m_held.contains(index)) {
            m_holding.insert(index);
            // Bounded, so that a test that failed before its release still ends.
            m_changed.wait_for(
                lock, 30s, [&] { return m_released.contains(index) || m_released.contains(-1); });
            m_holding.remove(index);
        }
        return index == m_failing ? EIO : 0;
    }

    const QSet<int> m_held;
    const int m_failing;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QSet<int> m_holding, m_released;
    QList<qint64> m_covered;
};

} // namespace

TEST(UploadWriter, SmallChunksGatherUntilOneMebibyte) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/up";
    FakeClock time;
    ScriptedStream stream;
    const QByteArray chunk(16 * 1024, 'a');
    for (int i = 0; i < 80; ++i) // 1.25 MiB
        stream.chunks << chunk;
    std::vector<qint64> onDisk;
    stream.beforeChunk = [&](int) { onDisk.push_back(sizeOf(path)); };
    QList<qint64> progress;

    const qint64 written = test::runTask(writeUploadStream(
        path, [] { return false; }, [&](qint64 n) { progress << n; }, stream, pieceByPiece(time)));

    EXPECT_EQ(written, 80 * 16 * 1024);
    EXPECT_EQ(sizeOf(path), written);
    // Nothing reaches the file until 64 chunks (1 MiB) have gathered, then they go at once.
    for (int i = 1; i < 64; ++i)
        ASSERT_EQ(onDisk[i], 0) << i;
    EXPECT_EQ(onDisk[64], 1 << 20);
    EXPECT_EQ(onDisk[80], 1 << 20);
    EXPECT_EQ(progress, QList<qint64>{written}); // no 250 ms passed: only the final report
}

TEST(UploadWriter, AnExhaustedStreamHasItsBytesOnTheFileBeforeItsEnd) {
    struct Case {
        const char* name;
        QList<qsizetype> sizes;
        int exhaustedAfter;
    };
    const QList<Case> cases = {
        {"small chunks", {16 << 10, 16 << 10, 100, 16 << 10}, 3},
        {"gathered, then one large chunk", {16 << 10, 2 << 20}, 1},
        // A hint that came early: what follows still reaches the file.
        {"more after the hint", {16 << 10, 16 << 10, 16 << 10, 5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + "/up";
        FakeClock time;
        ScriptedStream stream;
        QByteArray expected;
        for (int i = 0; i < c.sizes.size(); ++i) {
            stream.chunks << QByteArray(c.sizes[i], char('a' + i));
            expected += stream.chunks.back();
        }
        stream.exhaustedAfter = c.exhaustedAfter;
        std::vector<qint64> onDisk;
        stream.beforeChunk = [&](int) { onDisk.push_back(sizeOf(path)); };

        const qint64 written = test::runTask(writeUploadStream(
            path, [] { return false; }, [](qint64) {}, stream, time.clock()));

        EXPECT_EQ(written, expected.size());
        // Asked for the chunk after the hint, the writer has put every byte so far on the file.
        qint64 upToHint = 0;
        for (int i = 0; i <= c.exhaustedAfter; ++i)
            upToHint += c.sizes[i];
        EXPECT_EQ(onDisk[c.exhaustedAfter + 1], upToHint);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), expected);
    }
}

TEST(UploadWriter, LargeChunksGoStraightToTheFileAndProgressFollowsTheClock) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/up";
    FakeClock time;
    ScriptedStream stream;
    stream.chunks << QByteArray(100, 'a') << QByteArray(5 << 20, 'b') << QByteArray(10, 'c')
                  << QByteArray(10, 'd');
    std::vector<qint64> onDisk;
    stream.beforeChunk = [&](int index) {
        onDisk.push_back(sizeOf(path));
        if (index == 3)
            time.now += 250ms; // the next small chunk is written at once
    };
    QList<qint64> progress;
    test::runTask(writeUploadStream(
        path, [] { return false; }, [&](qint64 n) { progress << n; }, stream, pieceByPiece(time)));

    // The pending 100 bytes go first, then the 5 MiB chunk by itself.
    EXPECT_EQ(onDisk[2], 100 + (5 << 20));
    EXPECT_EQ(onDisk[4], 100 + (5 << 20) + 20);
    EXPECT_EQ(progress, (QList<qint64>{100 + (5 << 20) + 20, 100 + (5 << 20) + 20}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_EQ(content.left(100), QByteArray(100, 'a'));
    EXPECT_EQ(content.right(20), QByteArray(10, 'c') + QByteArray(10, 'd'));
}

TEST(UploadWriter, WhileTheDiskIsBusyTheWriterReadsOnWithinItsBoundAndEndsAfterTheLastFlush) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/up";
    constexpr qint64 kMiB = 1 << 20;
    ScriptedStream stream;
    QByteArray expected;
    for (int i = 0; i < 20; ++i) {
        stream.chunks << QByteArray(kMiB, char('a' + i));
        expected += stream.chunks.back();
    }
    // The first flush (after 4 MiB) and the last one (the end, the fifth) are held.
    TestFlush flush({0, 4});
    UploadWriterEnv env = defaultUploadWriterEnv();
    env.flush = flush.function();
    env.syncInterval = 4 * kMiB;
    env.queueBound = 8 * kMiB;
    bool done = false;
    QList<qint64> progress;
    // A named lambda: the coroutine refers to its captures for as long as it runs.
    auto write = [&]() -> QCoro::Task<qint64> {
        const qint64 n = co_await writeUploadStream(
            path, [] { return false; }, [&](qint64 n) { progress << n; }, stream, env);
        done = true;
        co_return n;
    };
    auto writing = write();

    // While the first flush runs, the writer takes chunks on until 8 MiB wait behind it: the
    // pieces 5 to 12 wait and the thirteenth is not asked for.
    const bool reading =
        QTest::qWaitFor([&] { return flush.isHolding(0) && stream.calls() >= 12; }, 20000);
    EXPECT_TRUE(reading) << stream.calls() << " chunks read while the flush was held";
    QTest::qWait(50);
    EXPECT_EQ(stream.calls(), 12);
    flush.release(0);

    // Everything is read and written, but the answer waits for the last flush.
    EXPECT_TRUE(QTest::qWaitFor([&] { return flush.isHolding(4); }, 20000));
    QTest::qWait(20);
    EXPECT_EQ(stream.calls(), 21);
    EXPECT_FALSE(done);
    EXPECT_TRUE(progress.isEmpty() || progress.back() < expected.size());
    flush.release(4);

    EXPECT_EQ(test::runTask(std::move(writing)), expected.size());
    EXPECT_EQ(flush.covered(),
              (QList<qint64>{4 * kMiB, 8 * kMiB, 12 * kMiB, 16 * kMiB, 20 * kMiB}));
    EXPECT_EQ(progress.back(), expected.size());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == expected);
}

TEST(UploadWriter, GatheredChunksOfEverySizeReachTheFileInOrder) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/up";
    FakeClock time;
    ScriptedStream stream;
    // Tiny, small and large chunks interleaved, each with bytes of its own, past several
    // gathered pieces.
    QByteArray expected;
    const qsizetype sizes[] = {1, 3000, 5000, 100 * 1024, 7, 64 * 1024, 2 << 20, 9, 300 * 1024};
    for (int round = 0; round < 4; ++round)
        for (const qsizetype size : sizes) {
            QByteArray chunk(size, Qt::Uninitialized);
            for (qsizetype i = 0; i < size; ++i)
                chunk[i] = char((expected.size() + i) * 31 / 7);
            stream.chunks << chunk;
            expected += chunk;
        }
    const qint64 written = test::runTask(writeUploadStream(
        path, [] { return false; }, [](qint64) {}, stream, time.clock()));

    EXPECT_EQ(written, expected.size());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == expected);
}

TEST(UploadWriter, FailuresRemoveTheFileAndRaiseTheFirstError) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/up";
    QList<QString> logged;
    auto previous = logging::setRecordSink([&](const LogRecord& r) { logged << r.message; });

    // Cancelled between two large chunks.
    {
        ScriptedStream stream;
        stream.chunks << QByteArray(2 << 20, 'a') << QByteArray(2 << 20, 'b');
        bool canceled = false;
        stream.beforeChunk = [&](int index) { canceled = index == 1; };
        EXPECT_THROW(test::runTask(writeUploadStream(
                         path, [&] { return canceled; }, [](qint64) {}, stream)),
                     SessionInvalidException);
        EXPECT_TRUE(stream.stopped);
        EXPECT_FALSE(QFile::exists(path));
    }
    // A stream that breaks.
    {
        ScriptedStream stream;
        stream.chunks << QByteArray(10, 'a') << QByteArray(10, 'b');
        stream.failAt = 1;
        try {
            test::runTask(writeUploadStream(
                path, [] { return false; }, [](qint64) {}, stream));
            FAIL() << "no error";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), "stream broke");
        }
        EXPECT_FALSE(QFile::exists(path));
    }
    // A flush that fails while later pieces wait behind it.
    {
        ScriptedStream stream;
        for (int i = 0; i < 6; ++i)
            stream.chunks << QByteArray(1 << 20, 'a');
        TestFlush flush({}, 0);
        UploadWriterEnv env = defaultUploadWriterEnv();
        env.flush = flush.function();
        env.syncInterval = 2 << 20;
        try {
            test::runTask(writeUploadStream(
                path, [] { return false; }, [](qint64) {}, stream, env));
            FAIL() << "no error";
        } catch (const FileSystemError& e) {
            EXPECT_EQ(e.plainMessage(), "Flush failed");
            EXPECT_EQ(e.osError(), QString::fromLocal8Bit(std::strerror(EIO)));
        }
        EXPECT_TRUE(stream.stopped);
        EXPECT_FALSE(QFile::exists(path));
    }
    // A file that cannot be written at all.
    {
        ScriptedStream stream;
        EXPECT_THROW(test::runTask(writeUploadStream(
                         dir.path() + "/missing/up", [] { return false; }, [](qint64) {}, stream)),
                     FileSystemError);
    }
    logging::setRecordSink(std::move(previous));
    EXPECT_TRUE(logged.isEmpty()); // the deletions worked: nothing to report
}
