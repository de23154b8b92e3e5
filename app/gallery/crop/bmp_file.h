#pragma once
// The in-memory BMP that carries a cropped picture's raw pixels to the encoder: a version-4
// header with bit-field masks, so that the reader takes the bytes as red, green, blue and alpha
// and keeps the alpha.

#include <QByteArray>

namespace gp {

struct BmpSource {
    // 8-bit RGBA, rows from the top, no padding between rows.
    QByteArray pixels;
    int width = 0;
    int height = 0;
    // Every pixel's alpha becomes 255.
    bool forceOpaque = false;
};

// The 14-byte file header, the 108-byte information header and the pixels unchanged (but for
// the alpha when forced). The pixel count is not checked against the size: the caller passes
// the buffer of the picture whose size it gives.
QByteArray buildBmpFile(const BmpSource& source);

} // namespace gp
