#pragma once
// Reading a gallery item's stored text in the form this app writes it, without building a JSON
// document: a gallery of thousands of items is read whole at every start.

#include "gallery/store/gallery_item.h"

#include <optional>

namespace gp {

// The item of a text in exactly the form toJsonText writes (the keys in their order, no spaces,
// texts without escapes); none for any other text, which the general decoding then reads (or
// refuses) as before. Where it answers, it answers what fromJsonText<GalleryItem> gives.
std::optional<GalleryItem> readWrittenGalleryItem(const QString& text);

} // namespace gp
