#include "png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

// Fewer rows than this in a strip cost more in lost matches than another core saves.
constexpr int kMinStripRows = 32;
// Keeps every strip's compressed part, one IDAT chunk, far below the chunk length limit.
constexpr std::size_t kMaxStripBytes = std::size_t(256) << 20;
// More strips than this finish little sooner but cost more CPU time in all: the threads share
// caches (and cores, where the processors are hyperthreads), and each stream starts cold.
constexpr int kMaxDefaultStrips = 4;
// Rows filtered at a time before they go to deflate: a batch stays in the cache.
constexpr int kBatchRows = 16;
// The fastest level: with the filter below, screens compress about as well as at the default.
constexpr int kLevel = 1;

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// CMF 0x78 (deflate, 32 KiB window), FLG 0x01: the fastest level, no dictionary; a multiple of 31.
constexpr std::array<uint8_t, 2> kZlibHeader = {0x78, 0x01};
constexpr uint8_t kFilterUp = 2;

void putUint32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

void appendChunk(QByteArray& png, const char type[4], const uint8_t* data, std::size_t size) {
    uint8_t head[8];
    putUint32(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, head + 4, 4);
    if (size > 0) // zlib answers its initial value for no buffer
        crc = crc32_z(crc, data, size);
    uint8_t tail[4];
    putUint32(tail, uint32_t(crc));
    png.append(reinterpret_cast<const char*>(head), 8);
    png.append(reinterpret_cast<const char*>(data), qsizetype(size));
    png.append(reinterpret_cast<const char*>(tail), 4);
}

// One scanline with the Up filter: each byte less the one above it (nothing above row 0).
void filterRow(const PixelRows& pixels, int y, uint8_t* out) {
    const auto* row = reinterpret_cast<const uint32_t*>(pixels.bits + y * pixels.bytesPerLine);
    out[0] = kFilterUp;
    uint8_t* o = out + 1;
    if (y == 0) {
        for (int x = 0; x < pixels.width; ++x) {
            const uint32_t p = row[x];
            o[3 * x] = uint8_t(p >> 16);
            o[3 * x + 1] = uint8_t(p >> 8);
            o[3 * x + 2] = uint8_t(p);
        }
        return;
    }
    const auto* above =
        reinterpret_cast<const uint32_t*>(pixels.bits + (y - 1) * pixels.bytesPerLine);
    for (int x = 0; x < pixels.width; ++x) {
        const uint32_t p = row[x], q = above[x];
        o[3 * x] = uint8_t((p >> 16) - (q >> 16));
        o[3 * x + 1] = uint8_t((p >> 8) - (q >> 8));
        o[3 * x + 2] = uint8_t(p - q);
    }
}

// Bytes that are not zeroed first: a strip's bound is about as large as its pixels, and only
// what deflate writes should ever be touched.
class Bytes {
public:
    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    void setSize(std::size_t size) { m_size = size; }
    void reserve(std::size_t capacity) {
        if (capacity <= m_capacity)
            return;
        auto larger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (m_size > 0)
            std::memcpy(larger.get(), m_data.get(), m_size);
        m_data = std::move(larger);
        m_capacity = capacity;
    }
    void append(const uint8_t* data, std::size_t size) {
        reserve(m_size + size);
        std::memcpy(m_data.get() + m_size, data, size);
        m_size += size;
    }
    void release() {
        m_data.reset();
        m_size = m_capacity = 0;
    }

private:
    std::unique_ptr<uint8_t[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

struct Strip {
    int firstRow = 0;
    int endRow = 0;
    bool first = false;
    bool last = false;
    // The strip's IDAT data: raw deflate blocks, the last of them final only in the last strip;
    // the first strip's begins with the zlib header.
    Bytes deflated;
    uLong adler = 1; // of this strip's filtered bytes alone
    std::size_t filteredSize = 0;
    bool ok = false;
};

// Filters and deflates the rows of one strip as a stream of its own: its matches reach no
// further back than its first row, so it needs nothing of the strips before it. A strip that is
// not the last ends with an empty stored block (a sync flush), which leaves the next strip's
// first block header on a byte boundary.
void deflateStrip(const PixelRows& pixels, Strip& strip, RowGate* gate) {
    if (gate && !gate->waitFor(strip.endRow))
        return;
    const std::size_t stride = std::size_t(pixels.width) * 3 + 1;
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    try {
        strip.filteredSize = stride * std::size_t(strip.endRow - strip.firstRow);
        Bytes& out = strip.deflated;
        out.reserve(deflateBound(&z, uLong(strip.filteredSize)) + 64);
        if (strip.first)
            out.append(kZlibHeader.data(), kZlibHeader.size());
        auto batch = std::make_unique_for_overwrite<uint8_t[]>(stride * kBatchRows);
        bool failed = false;
        const auto run = [&](std::size_t size, int flush) {
            z.next_in = batch.get();
            z.avail_in = uInt(size);
            for (;;) {
                if (out.size() == out.capacity())
                    out.reserve(out.capacity() * 2);
                z.next_out = out.data() + out.size();
                z.avail_out =
                    uInt(std::min<std::size_t>(out.capacity() - out.size(), std::size_t(1) << 30));
                const int result = deflate(&z, flush);
                out.setSize(std::size_t(z.next_out - out.data()));
                if (result == Z_STREAM_ERROR) {
                    failed = true;
                    return;
                }
                // Done when deflate had room left over: all input taken and the flush complete.
                if (z.avail_out != 0 && z.avail_in == 0 &&
                    (flush != Z_FINISH || result == Z_STREAM_END))
                    return;
            }
        };
        for (int y = strip.firstRow; y < strip.endRow && !failed; y += kBatchRows) {
            const int rows = std::min(kBatchRows, strip.endRow - y);
            for (int i = 0; i < rows; ++i)
                filterRow(pixels, y + i, batch.get() + stride * std::size_t(i));
            const std::size_t size = stride * std::size_t(rows);
            strip.adler = adler32_z(strip.adler, batch.get(), size);
            const bool end = y + rows == strip.endRow;
            run(size, !end ? Z_NO_FLUSH : strip.last ? Z_FINISH : Z_SYNC_FLUSH);
        }
        strip.ok = !failed;
    } catch (const std::bad_alloc&) {
        strip.ok = false;
    }
    deflateEnd(&z);
}

} // namespace

int defaultStripCount(int height) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = 1;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    else
        cores = int(std::thread::hardware_concurrency());
    return std::clamp(std::min(cores, height / kMinStripRows), 1, kMaxDefaultStrips);
}

void RowGate::open(int rows) {
    {
        const std::lock_guard lock(m_mutex);
        m_rows = std::max(m_rows, rows);
    }
    m_changed.notify_all();
}

void RowGate::fail() {
    {
        const std::lock_guard lock(m_mutex);
        m_failed = true;
    }
    m_changed.notify_all();
}

bool RowGate::waitFor(int rows) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_failed || m_rows >= rows; });
    return m_rows >= rows;
}

QByteArray encodePng(const PixelRows& pixels, int strips, RowGate* gate) {
    const std::size_t stride = std::size_t(pixels.width) * 3 + 1;
    const auto rowsPerStripLimit = int(std::max<std::size_t>(1, kMaxStripBytes / stride));
    int count = std::clamp(strips, 1, pixels.height);
    count = std::max(count, (pixels.height + rowsPerStripLimit - 1) / rowsPerStripLimit);
    std::vector<Strip> parts(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        parts[std::size_t(i)].firstRow = int(qint64(pixels.height) * i / count);
        parts[std::size_t(i)].endRow = int(qint64(pixels.height) * (i + 1) / count);
        parts[std::size_t(i)].first = i == 0;
        parts[std::size_t(i)].last = i == count - 1;
    }

    // The calling thread takes strips too, the others join it up to one per processor; each
    // takes the next strip in order, so with a gate they wait for rows in the order they come.
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next++; i < count; i = next++)
            deflateStrip(pixels, parts[std::size_t(i)], gate);
    };
    const int helpers = std::min(count, defaultStripCount(pixels.height)) - 1;
    std::vector<std::thread> threads;
    try {
        for (int i = 0; i < helpers; ++i)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads: the ones that started, and this one, take the rest.
    }
    work();
    for (auto& thread : threads)
        thread.join();

    uLong adler = 1;
    std::size_t total = 0;
    for (const Strip& part : parts) {
        if (!part.ok)
            return {};
        adler = adler32_combine(adler, part.adler, z_off_t(part.filteredSize));
        total += part.deflated.size() + 12;
    }

    QByteArray png;
    try {
        png.reserve(qsizetype(total + 64));
        png.append(reinterpret_cast<const char*>(kSignature.data()), kSignature.size());
        uint8_t header[13] = {};
        putUint32(header, uint32_t(pixels.width));
        putUint32(header + 4, uint32_t(pixels.height));
        header[8] = 8; // bits per sample
        header[9] = 2; // truecolour, no alpha
        appendChunk(png, "IHDR", header, sizeof header);
        // One IDAT chunk per strip; the stream's checksum ends the last.
        for (Strip& part : parts) {
            if (part.last) {
                uint8_t sum[4];
                putUint32(sum, uint32_t(adler));
                part.deflated.append(sum, sizeof sum);
            }
            appendChunk(png, "IDAT", part.deflated.data(), part.deflated.size());
            part.deflated.release();
        }
        appendChunk(png, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return png;
}
