#pragma once
// The toolkit's clipboard: an image's pixels and its file URI.

#include "platform/pasteboard.h"

namespace gp::host {

class ClipboardPasteboard : public Pasteboard {
public:
    // Reads the whole image first, so what was copied stays pasteable after the file is gone.
    bool copyImageFile(const QString& path) override;
};

} // namespace gp::host
