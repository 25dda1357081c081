// The WebP reader, over libwebp and its demuxer. All libwebp use lives in
// WebP.cpp.
#pragma once

#include "platform/pictures/Orientation.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace porumeka {

// Reads a WebP file held in memory into a 24-bit bitmap of its canvas:
// lossy, lossless, with alpha, and the first frame of an animation placed
// on its canvas. Pixels with alpha, and the canvas the first frame leaves
// uncovered, are composited over white. The orientation is that of the
// file's EXIF chunk, if any. Throws EWebP with the reason as libwebp names
// its status (BITSTREAM_ERROR, NOT_ENOUGH_DATA, UNSUPPORTED_FEATURE, ...)
// and EOutOfMemory past the picture limit or when libwebp runs out of
// memory; never reads outside `data`.
TStoredPicture ReadWebP(const std::uint8_t* data, std::size_t size);

// Reads the file `fileName` (EFOpenError when it can't be opened) with ReadWebP.
TStoredPicture LoadWebPFile(const std::string& fileName);

} // namespace porumeka
