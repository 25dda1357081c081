// The HEIF reader (HEIC and AVIF pictures), over libheif with its HEVC
// decoder libde265 and its AV1 decoder dav1d. All libheif use lives in
// Heif.cpp.
#pragma once

#include "platform/pictures/Bitmap.h"
#include "platform/pictures/RowSink.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace porumeka {

// The memory libheif may take for the decoded picture it hands over (its
// own interleaved red, green, blue and alpha samples, two bytes each past 8
// bits), next to the picture the sink makes. Past it the read fails with
// EOutOfMemory.
constexpr std::uint64_t kMaxHeifDecodedBytes = std::uint64_t(1) << 30;

// The most tiles a grid may name. Each tile is decoded on its own, with a
// decoder set up for it, so a small file whose grid names the same tiny
// tile 65 000 times keeps libheif busy for a minute and more. A phone's
// 48 MP photo has 192 tiles of 512 x 512; 1024 such tiles make a picture of
// 268 MP. (Debian's libheif 1.15 since its security updates refuses some
// 2000 decodes of its own; the Windows edition's, built from the suite's
// source, has no such bound.)
constexpr std::uint32_t kMaxHeifTiles = 1024;

// Reads the primary image of a HEIF file held in memory into `sink`, as
// 24-bit rows. The picture is turned and mirrored as the file's own
// transformations say (libheif applies them; an EXIF orientation the file
// carries too is not looked at), a grid's tiles put together, its cropping
// applied. Pixels with alpha are composited over white; samples of more
// than 8 bits are rounded to the nearest 8-bit level, and so is alpha
// compositing at those depths. The layout carries the file's ICC profile
// (its colr box), if any.
//
// With `part`, only the rows and columns of the part it asks of the seen
// picture are handed over. libheif 1.15 decodes a picture only whole (it has
// no call for one tile of a grid), so the whole picture is decoded all the
// same, within the picture limit, and the part cut from it.
//
// Throws EHEIF with libheif's text when libheif can't read or decode the
// file (a damaged or cut file, an unsupported codec or feature, a security
// limit of libheif's), or when the grid names more than kMaxHeifTiles
// tiles; EOutOfMemory past the picture limit or
// kMaxHeifDecodedBytes, or when memory runs out; never reads outside `data`.
void ReadHeif(const std::uint8_t* data, std::size_t size, TRowSink& sink, TPartRequest part = nullptr);

// Reads the file `fileName` (EFOpenError when it can't be opened) with ReadHeif.
void LoadHeifFile(const std::string& fileName, TRowSink& sink, TPartRequest part = nullptr);

} // namespace porumeka
