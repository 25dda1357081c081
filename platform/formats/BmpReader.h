// The BMP reader: Windows and OS/2 device-independent bitmap files.
#pragma once

#include "platform/pictures/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace porumeka {

// Reads a BMP file held in memory into a bitmap at the file's own bit depth
// (1, 4 and 8 bits with their palette; 16 and 32 bits with their channel
// masks; 24 bits). Zero bytes give an empty picture. Throws EInvalidGraphic,
// EReadError or EOutOfMemory as the file demands; never reads outside `data`.
// With `part`, the bitmap holds only the part of the picture it asks for
// (a part of the picture, see TBitmap), the same bytes the whole picture
// has there, and fails exactly where the whole picture fails, except that
// the whole picture's size limit gives way to kMaxPartPicturePixels.
TBitmap ReadBmp(const std::uint8_t* data, std::size_t size, TPartRequest part = nullptr);

// Reads the file `fileName` (EFOpenError when it can't be opened) as ReadBmp
// does. Of an uncompressed picture only the rows of `part` are read from
// the file.
TBitmap LoadBmpFile(const std::string& fileName, TPartRequest part = nullptr);

} // namespace porumeka
