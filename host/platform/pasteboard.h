#pragma once
// The system clipboard, for images.

#include <QString>

namespace gp::host {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Puts the image in the file at `path` on the clipboard; false when no image can be made
    // from the file.
    virtual bool copyImageFile(const QString& path) = 0;
};

} // namespace gp::host
