// The connection's receive buffer: pieces handed on keep their bytes while reading goes on.

#include "peer_link/server/receive_buffer.h"

#include <QList>

#include <gtest/gtest.h>

#include <cstring>

using namespace gp;

namespace {
void put(ReceiveBuffer& buffer, const QByteArray& bytes) {
    std::memcpy(buffer.room(bytes.size()), bytes.constData(), std::size_t(bytes.size()));
    buffer.commit(bytes.size());
}

QByteArray filled(qsizetype size, char c) {
    return QByteArray(size, c);
}
} // namespace

TEST(ReceiveBuffer, SharedPiecesKeepTheirBytesAndFreedBlocksAreUsedAgain) {
    constexpr qsizetype kRead = 64 * 1024;
    ReceiveBuffer buffer;
    const qint64 before = ReceiveBuffer::blocksAllocated();

    // Pieces held by a reader across many reads, each with bytes of its own.
    QList<QByteArray> held;
    for (int i = 0; i < 16; ++i) {
        put(buffer, filled(kRead, char('a' + i)));
        held << buffer.share(buffer.data(), buffer.size());
        buffer.consume(buffer.size());
    }
    for (int i = 0; i < held.size(); ++i)
        ASSERT_EQ(held[i], filled(kRead, char('a' + i))) << i;
    const qint64 whileHeld = ReceiveBuffer::blocksAllocated() - before;
    EXPECT_EQ(whileHeld, 16 * kRead / ReceiveBuffer::kBlockSize);

    // Once the reader lets go, the same blocks serve as many reads again.
    held.clear();
    for (int i = 0; i < 64; ++i) {
        put(buffer, filled(kRead, 'z'));
        const QByteArray piece = buffer.share(buffer.data(), buffer.size());
        EXPECT_EQ(piece, filled(kRead, 'z'));
        buffer.consume(buffer.size());
    }
    EXPECT_EQ(ReceiveBuffer::blocksAllocated() - before, whileHeld);
}

TEST(ReceiveBuffer, UnparsedBytesMoveWithTheReadAndAPieceWrittenToIsACopy) {
    ReceiveBuffer buffer;
    // Fill the first block but for a partial header, which the next read must find in front.
    put(buffer, filled(ReceiveBuffer::kBlockSize - 3, 'x'));
    const QByteArray kept = buffer.share(buffer.data(), buffer.size());
    buffer.consume(buffer.size());
    put(buffer, "4\r\n");
    put(buffer, filled(16 * 1024, 'y'));
    EXPECT_EQ(QByteArray(buffer.data(), 3), "4\r\n");
    EXPECT_EQ(buffer.size(), 3 + 16 * 1024);
    EXPECT_EQ(kept, filled(ReceiveBuffer::kBlockSize - 3, 'x'));

    QByteArray piece = buffer.share(buffer.data() + 3, 4);
    piece[0] = 'Q';
    EXPECT_EQ(QByteArray(buffer.data() + 3, 4), "yyyy") << "the block is left alone";
    EXPECT_EQ(piece, "Qyyy");

    // An idle buffer gives back its free blocks; one still held is not reused.
    buffer.consume(buffer.size());
    buffer.trim();
    put(buffer, filled(8, 'n'));
    EXPECT_EQ(kept, filled(ReceiveBuffer::kBlockSize - 3, 'x'));
    EXPECT_EQ(QByteArray(buffer.data(), buffer.size()), filled(8, 'n'));
}

TEST(ReceiveBuffer, HeaderSizedReadsKeepToSmallBlocks) {
    // The capacity of a piece shared from a block's start is that block's size.
    const auto blockOf = [](ReceiveBuffer& buffer) {
        return buffer.share(buffer.data(), buffer.size()).capacity();
    };
    ReceiveBuffer buffer;
    put(buffer, filled(17 * 1024, 'h'));
    EXPECT_EQ(blockOf(buffer), ReceiveBuffer::kSmallBlockSize);
    // A body read moves the unparsed bytes on to a large block.
    put(buffer, filled(64 * 1024, 'b'));
    EXPECT_EQ(buffer.size(), 81 * 1024);
    EXPECT_EQ(blockOf(buffer), ReceiveBuffer::kBlockSize);
    EXPECT_EQ(QByteArray(buffer.data(), 17 * 1024), filled(17 * 1024, 'h'));
}
