#pragma once
// The bytes a connection has read and not yet parsed, in blocks that are read into directly and
// used again once nothing refers to them. A body piece handed on is a QByteArray that shares
// its block, so no byte is copied between the socket and the file, and a steady transfer
// allocates nothing once its few blocks exist.

#include <QByteArray>
#include <QThread>

#include <atomic>

#include <vector>

namespace gp {

class ReceiveBuffer {
public:
    static constexpr qsizetype kBlockSize = 256 * 1024;
    // A connection that reads only headers keeps to small blocks.
    static constexpr qsizetype kSmallBlockSize = 32 * 1024;

    // Room for at least `bytes` (at most kBlockSize - size()) after the unparsed bytes. When the
    // current block has less, the unparsed bytes move to the start of a block that nothing
    // refers to any more, or of a new one: a small one when they and `bytes` fit into it.
    char* room(qsizetype bytes);
    // `bytes` were written into the room.
    void commit(qsizetype bytes);

    const char* data() const { return m_begin; }
    qsizetype size() const { return m_end - m_begin; }
    bool isEmpty() const { return m_begin == m_end; }
    // The first `bytes` are parsed.
    void consume(qsizetype bytes);
    // Forgets the unparsed bytes; blocks still referred to stay allocated until they are free.
    void clear();
    // Frees the blocks nothing refers to when no byte is unparsed (an idle connection).
    void trim();

    // `bytes` unparsed bytes from `at` as an array that shares their block: the block is not
    // written again while the array, or a copy of it, lives. Writing to the array detaches it.
    QByteArray share(const char* at, qsizetype bytes) const;

    // The blocks every buffer of the process allocated so far; a steady transfer stops adding
    // to it.
    static qint64 blocksAllocated() { return s_allocated; }
    // The thread that last wrote received bytes into any buffer: tests see that the reads run
    // off the thread of the handlers.
    static QThread* lastFillingThread() { return s_lastFiller.load(std::memory_order_relaxed); }

private:
    struct Block {
        QByteArray bytes;
        char* base;
    };
    // A block another thread let go of (the handler's reader, the disk writer) is written
    // again only after its last reads there: the fence pairs with the release of its reference.
    static bool isFree(const Block& block) {
        if (!block.bytes.isDetached())
            return false;
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    }
    static qsizetype capacity(const Block& block) { return block.bytes.size(); }
    std::size_t freeBlock(qsizetype bytes);

    std::vector<Block> m_blocks;
    std::size_t m_current = 0;
    char* m_begin = nullptr;
    char* m_end = nullptr;
    static inline std::atomic<qint64> s_allocated = 0;
    static inline std::atomic<QThread*> s_lastFiller = nullptr;
};

} // namespace gp
