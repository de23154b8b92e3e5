#pragma once
// Whether an image file has transparent pixels: a crop keeps its alpha channel only then.

#include "gallery/crop/background_job.h"

#include <QString>

namespace gp {

// Decodes the file (the decoder chosen from its data, within the toolkit's allocation limit)
// and samples a grid of at most about 9 × 9 pixels: true at the first whose alpha is not full.
// Images without an alpha channel, and files that are not a decodable image, are never
// transparent. Throws AppError when the file itself cannot be read.
bool hasTransparentPixels(const QString& path);

// The same test started on a worker thread; the UI thread awaits its answer without blocking.
BackgroundJob<bool> startTransparencyTest(const QString& path);

} // namespace gp
