#include "platform/formats/ExifOrientation.h"

#include "platform/formats/ByteReader.h"

#include <cstring>

namespace porumeka {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::uint16_t kLongType = 4;
constexpr std::size_t kEntryBytes = 12;
constexpr std::uint32_t kValueFieldBytes = 4;
constexpr std::uint8_t kIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};

// TByteReader reads little-endian values; a big-endian ("MM") block has
// them byte-swapped.
struct TTiffReader {
    TByteReader Bytes;
    bool BigEndian;

    std::uint16_t U16()
    {
        const std::uint16_t v = Bytes.ReadU16();
        return BigEndian ? static_cast<std::uint16_t>(v >> 8 | v << 8) : v;
    }
    std::uint32_t U32()
    {
        const std::uint32_t v = Bytes.ReadU32();
        return BigEndian ? (v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24) : v;
    }
};

int ReadOrientation(const std::uint8_t* data, std::size_t size)
{
    TByteReader header(data, size);
    const std::uint16_t order = header.ReadU16();
    if (order != 0x4949 && order != 0x4D4D) // "II", "MM"
        return 1;
    TTiffReader tiff{header, order == 0x4D4D};
    if (tiff.U16() != 42)
        return 1;
    const std::uint32_t ifd0 = tiff.U32();
    if (ifd0 < 8 || ifd0 >= size)
        return 1;
    TTiffReader ifd{tiff.Bytes.At(ifd0), tiff.BigEndian};
    const std::uint16_t entries = ifd.U16();
    // Entries are read while they lie whole in the block: a directory cut
    // short still gives the tags it holds.
    // The tag counts as a SHORT or a LONG with at least one value, of which
    // the first is the orientation, as exiftool, ImageMagick and PIL read
    // it. Values that fit the 4-byte field sit in it, first value first;
    // more are at the offset the field holds.
    for (std::uint16_t i = 0; i < entries && ifd.Bytes.Remaining() >= kEntryBytes; ++i) {
        const std::uint16_t tag = ifd.U16();
        const std::uint16_t type = ifd.U16();
        const std::uint32_t count = ifd.U32();
        TTiffReader field{ifd.Bytes, tiff.BigEndian};
        ifd.Bytes.Skip(kValueFieldBytes);
        if (tag != kOrientationTag || (type != kShortType && type != kLongType) || count == 0)
            continue;
        const std::uint64_t valueBytes = std::uint64_t(count) * (type == kShortType ? 2 : 4);
        TTiffReader values =
            valueBytes <= kValueFieldBytes ? field : TTiffReader{tiff.Bytes.At(field.U32()), tiff.BigEndian};
        const std::uint32_t value = type == kShortType ? values.U16() : values.U32();
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

} // namespace

int ExifOrientationOfTiff(const std::uint8_t* data, std::size_t size)
{
    try {
        return ReadOrientation(data, size);
    } catch (const EReadError&) {
        return 1;
    }
}

bool HasExifIdentifier(const std::uint8_t* data, std::size_t size)
{
    return data && size >= sizeof kIdentifier && std::memcmp(data, kIdentifier, sizeof kIdentifier) == 0;
}

int ExifOrientationOfApp1(const std::uint8_t* data, std::size_t size)
{
    if (!HasExifIdentifier(data, size))
        return 1;
    return ExifOrientationOfTiff(data + sizeof kIdentifier, size - sizeof kIdentifier);
}

} // namespace porumeka
