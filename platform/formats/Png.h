// The PNG reader, over libpng. All libpng use lives in Png.cpp.
#pragma once

#include "platform/pictures/Orientation.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace porumeka {

// The memory a reader may take for a whole-picture buffer of its own (an
// interlaced PNG's rows before they are composited), next to the picture.
// Past it the read fails with EOutOfMemory.
constexpr std::uint64_t kMaxReaderBufferBytes = std::uint64_t(1) << 30;

// Reads a PNG file held in memory into a 24-bit bitmap: every colour type
// and bit depth, interlaced or not. Palette, gray and 16-bit samples become
// 8-bit blue, green and red (16-bit samples rounded to the nearest 8-bit
// level); pixels with alpha (an alpha channel or a tRNS chunk) are
// composited over white. The orientation is that of an eXIf chunk before
// the image data, if any. Throws EPNG with libpng's text on any error libpng
// reports (a file cut short or damaged included) and EOutOfMemory past the
// picture limit; never reads outside `data`.
TStoredPicture ReadPng(const std::uint8_t* data, std::size_t size);

// Reads the file `fileName` (EFOpenError when it can't be opened) with ReadPng.
TStoredPicture LoadPngFile(const std::string& fileName);

} // namespace porumeka
