// The file formats the generator writes: uncompressed 24-bit and 8-bit
// palette BMP files and icon files written byte for byte by this code, and
// PNG files through libpng; the output is the same on every run.
#pragma once

#include "tools/frameart/Raster.h"

#include <cstdint>
#include <string>
#include <vector>

namespace porumeka {
namespace frameart {

using TBytes = std::vector<std::uint8_t>;

// BITMAPFILEHEADER + 40-byte BITMAPINFOHEADER, 24 bits per pixel, BI_RGB,
// bottom-up, no colour table, rows padded to four bytes. Alpha is dropped.
TBytes EncodeBmp24(const TRaster& picture);
// The same with 8 bits per pixel and a colour table of 256 entries;
// `indices` holds one palette index per pixel, top row first.
TBytes EncodeBmp8(int width, int height, const std::vector<TPixel>& palette,
                  const std::vector<std::uint8_t>& indices);
// Reads back exactly the two layouts above (and nothing else), so the
// generator can check what it wrote. Throws std::runtime_error otherwise.
TRaster DecodeBmp(const TBytes& file, int* bitsPerPixel = nullptr, int* paletteSize = nullptr);

// Truecolour PNG (RGB when every pixel is opaque, RGBA otherwise), through
// libpng at zlib's strongest compression.
TBytes EncodePng(const TRaster& picture);

// A Windows icon file holding every picture given: 32-bit device-independent
// bitmaps with an all-opaque mask up to 64 pixels, PNG above.
TBytes EncodeIco(const std::vector<TRaster>& pictures);

void WriteFile(const std::string& path, const TBytes& bytes);
TBytes ReadFile(const std::string& path);

} // namespace frameart
} // namespace porumeka
