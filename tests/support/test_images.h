#pragma once
// Small pictures for tests that send files: a receiver keeps only an image of the type its
// name says.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace gp::test {

// A picture of `size` encoded in `format` ("png", "jpeg").
inline QByteArray encodedImage(const char* format, QSize size = QSize(4, 3)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG of a few dozen bytes.
inline const QByteArray& smallPng() {
    static const QByteArray png = encodedImage("png");
    return png;
}

} // namespace gp::test
