#pragma once
// Lossless PNG (8-bit RGB) of 32-bit 0x..RRGGBB pixels, as X screens of depth 24 hold them; the
// top byte is padding and ignored. The image data is cut into strips of whole rows that are
// filtered and deflated on threads of their own, each into deflate blocks that end on a byte
// boundary, and joined into one zlib stream whose checksum is combined from the strips'.

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct PixelRows {
    const uint8_t* bits = nullptr; // row y starts at bits + y * bytesPerLine
    int width = 0;
    int height = 0;
    std::ptrdiff_t bytesPerLine = 0;
};

// Rows that become readable over time, for an encoder that starts before all of them are there.
class RowGate {
public:
    // The first `rows` rows hold their pixels now.
    void open(int rows);
    // No more rows will come.
    void fail();
    // Waits until the first `rows` rows are there; false once no more will come.
    bool waitFor(int rows);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_rows = 0;
    bool m_failed = false;
};

// How many strips an image of `height` rows is cut into: one for each processor this process
// may run on, up to four, with at least a few dozen rows in each.
int defaultStripCount(int height);

// The PNG file of `pixels` (at least one row and one column), deflated in `strips` strips (1 or
// more; fewer when there are fewer rows) on up to defaultStripCount() threads. With a `gate`,
// each strip waits for its rows. An empty array when memory ran out or the gate failed.
QByteArray encodePng(const PixelRows& pixels, int strips, RowGate* gate = nullptr);
