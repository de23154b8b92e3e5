#pragma once
// The media type of a file, from its name's extension.

#include <QString>

namespace gp {

// The registered media type for the extension of `fileName` (case-insensitive);
// "application/octet-stream" when the extension is unknown or missing.
QString mimeTypeOfFileName(const QString& fileName);

// The same for a file descriptor of the peer-link messages (anything with a `fileName`).
template <class Descriptor> QString mimeTypeOf(const Descriptor& descriptor) {
    return mimeTypeOfFileName(descriptor.fileName);
}

} // namespace gp
