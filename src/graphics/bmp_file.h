// BMP files in and out of bitmap pictures. Not for use outside src/graphics.
#pragma once

#include <memory>

#include "base/streams.h"
#include "graphics/gdi_internal.h"

namespace glim {

// Reads a BMP file from the stream's position: the 12-byte, 40-byte, V4 and V5 headers;
// 1, 4 and 8 bits with colour tables, RLE8 and RLE4, 16 bits (555 and 565), 24 and 32 bits,
// bottom-up and top-down. Any other or damaged file raises EInvalidGraphic "Bitmap image is
// not valid"; sizes are checked against the data and the picture-memory gate before anything
// is allocated.
std::shared_ptr<gdi::Surface> ReadBitmapFile(TStream& stream);

// Writes the picture as a BMP file with a 40-byte header in its own format.
void WriteBitmapFile(TStream& stream, const gdi::Surface& image);

}  // namespace glim
