// The chunked writer: when bytes reach the file, progress, cancel and clean-up.

#include "foundation/logging/logger.h"
#include "foundation/files/upload_errors.h"
#include "peer_link/files/upload_writer.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        path, [] { return false; }, [&](qint64 n) { progress << n; }, stream, time.clock()));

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
        path, [] { return false; }, [&](qint64 n) { progress << n; }, stream, time.clock()));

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
