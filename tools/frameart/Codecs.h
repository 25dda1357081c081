// The file formats the generator writes: uncompressed 24-bit and 8-bit
// palette BMP files and PNG files, each produced byte for byte by this code
// so that the output is the same on every run.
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

// Truecolour PNG (RGB when every pixel is opaque, RGBA otherwise), zlib
// stream with fixed-Huffman deflate blocks.
TBytes EncodePng(const TRaster& picture);

// A Windows icon file holding every picture given: 32-bit device-independent
// bitmaps with an all-opaque mask up to 64 pixels, PNG above.
TBytes EncodeIco(const std::vector<TRaster>& pictures);

// zlib-wrapped deflate of `data` (fixed Huffman codes, LZ77 matches).
TBytes ZlibCompress(const TBytes& data);
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t Adler32(const TBytes& data);

void WriteFile(const std::string& path, const TBytes& bytes);
TBytes ReadFile(const std::string& path);

} // namespace frameart
} // namespace porumeka
