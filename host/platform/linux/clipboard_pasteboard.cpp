/*
 * Puts an image on the clipboard both as decoded pixels and as a local file URL, so the receiving
 * program can take either. Decoding comes first: an unreadable file returns false with the
 * clipboard untouched.
 */
#include "platform/linux/clipboard_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

namespace gp::host {

bool ClipboardPasteboard::copyImageFile(const QString& path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    auto* data = new QMimeData;
    data->setImageData(image);
    data->setUrls({QUrl::fromLocalFile(path)});
    clipboard->clear();
    clipboard->setMimeData(data); // the clipboard owns the data
    return true;
}

} // namespace gp::host
