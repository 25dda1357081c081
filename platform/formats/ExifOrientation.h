// The one thing read from EXIF: the Orientation tag (0x0112) of the first
// image file directory (IFD0), which says how a camera's stored pixels are
// turned or mirrored for viewing. Nothing else of EXIF is used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace porumeka {

// The orientation of a TIFF block (byte order mark "II" or "MM", 42, the
// offset of IFD0), as PNG's eXIf chunk holds it: 1 to 8. The tag counts
// as a SHORT or a LONG in IFD0, its first value where it has more; a block
// without it, a damaged block and a value outside 1 to 8 all give 1. Never
// reads outside the block.
int ExifOrientationOfTiff(const std::uint8_t* data, std::size_t size);

// The same for an EXIF block as a JPEG APP1 marker holds it (and some
// WebP files' EXIF chunks): "Exif", two zero bytes, then the TIFF block.
// A block without that identifier gives 1.
int ExifOrientationOfApp1(const std::uint8_t* data, std::size_t size);

// True when `data` starts with the APP1 identifier "Exif\0\0".
bool HasExifIdentifier(const std::uint8_t* data, std::size_t size);

} // namespace porumeka
