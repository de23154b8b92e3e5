#include "peer_link/server/receive_buffer.h"

#include <cstring>

namespace gp {

std::size_t ReceiveBuffer::freeBlock(qsizetype bytes) {
    for (std::size_t i = 0; i < m_blocks.size(); ++i)
        if (i != m_current && isFree(m_blocks[i]) && capacity(m_blocks[i]) >= bytes)
            return i;
    QByteArray block(bytes <= kSmallBlockSize ? kSmallBlockSize : kBlockSize, Qt::Uninitialized);
    char* base = block.data();
    m_blocks.push_back({std::move(block), base});
    ++s_allocated;
    return m_blocks.size() - 1;
}

char* ReceiveBuffer::room(qsizetype bytes) {
    if (!m_blocks.empty()) {
        const Block& current = m_blocks[m_current];
        if (current.base + capacity(current) - m_end >= bytes)
            return m_end;
        // Nothing refers to the current block: its unparsed tail moves to its start.
        if (isFree(current) && capacity(current) - size() >= bytes) {
            const qsizetype kept = size();
            std::memmove(current.base, m_begin, static_cast<std::size_t>(kept));
            m_begin = current.base;
            m_end = m_begin + kept;
            return m_end;
        }
    }
    const std::size_t next = freeBlock(size() + bytes);
    const qsizetype kept = size();
    if (kept > 0)
        std::memcpy(m_blocks[next].base, m_begin, static_cast<std::size_t>(kept));
    m_current = next;
    m_begin = m_blocks[next].base;
    m_end = m_begin + kept;
    return m_end;
}

void ReceiveBuffer::commit(qsizetype bytes) {
    m_end += bytes;
    s_lastFiller.store(QThread::currentThread(), std::memory_order_relaxed);
}

void ReceiveBuffer::consume(qsizetype bytes) {
    m_begin += bytes;
    // An empty block starts over at its beginning unless something still refers to it.
    if (m_begin == m_end && !m_blocks.empty() && isFree(m_blocks[m_current]))
        m_begin = m_end = m_blocks[m_current].base;
}

void ReceiveBuffer::clear() {
    m_begin = m_end;
}

void ReceiveBuffer::trim() {
    if (!isEmpty())
        return;
    std::vector<Block> kept;
    for (Block& block : m_blocks)
        if (!isFree(block))
            kept.push_back(std::move(block));
    m_blocks = std::move(kept);
    m_current = 0;
    m_begin = m_end = nullptr;
    // A kept block is still referred to: the next read finds no room in it and takes another.
    if (!m_blocks.empty())
        m_begin = m_end = m_blocks.front().base + capacity(m_blocks.front());
}

QByteArray ReceiveBuffer::share(const char* at, qsizetype bytes) const {
    // A copy refers to the block's storage; narrowed to the piece it reads as that piece.
    QByteArray piece = m_blocks[m_current].bytes;
    QByteArray::DataPointer& view = piece.data_ptr();
    view.ptr = const_cast<char*>(at);
    view.size = bytes;
    return piece;
}

} // namespace gp
