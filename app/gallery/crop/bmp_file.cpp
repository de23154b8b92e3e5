#include "gallery/crop/bmp_file.h"

#include <QtEndian>

#include <cstring>

namespace gp {

namespace {
constexpr int kHeaderBytes = 122;
constexpr int kInfoHeaderBytes = 108;

void put32(char* at, quint32 value) {
    qToLittleEndian<quint32>(value, at);
}
void put16(char* at, quint16 value) {
    qToLittleEndian<quint16>(value, at);
}
} // namespace

QByteArray buildBmpFile(const BmpSource& source) {
    const qsizetype n = source.pixels.size();
    // One allocation, zeroed, so every field left unwritten (resolutions, colour counts, the
    // colour space and its gamma) reads 0.
    QByteArray file(n + kHeaderBytes, '\0');
    char* d = file.data();
    d[0] = 'B';
    d[1] = 'M';
    put32(d + 2, quint32(n + kHeaderBytes));
    put32(d + 10, kHeaderBytes);
    put32(d + 14, kInfoHeaderBytes);
    put32(d + 18, quint32(qint32(source.width)));
    // A negative height stores the top row first, as the pixels come.
    put32(d + 22, quint32(-qint32(source.height)));
    put16(d + 26, 1);
    put16(d + 28, 32);
    put32(d + 30, 3);
    put32(d + 34, quint32(n));
    put32(d + 54, 0x000000FFu);
    put32(d + 58, 0x0000FF00u);
    put32(d + 62, 0x00FF0000u);
    put32(d + 66, 0xFF000000u);
    if (n > 0)
        std::memcpy(d + kHeaderBytes, source.pixels.constData(), size_t(n));
    if (source.forceOpaque)
        for (qsizetype i = kHeaderBytes + 3; i < file.size(); i += 4)
            d[i] = char(0xFF);
    return file;
}

} // namespace gp
