// The BMP reader in stages: file header, information header, validation of
// what they describe against the limits, masks and colour table, then the
// pixels. Nothing is allocated before the headers have passed validation.
#include "platform/formats/BmpReader.h"

#include "platform/formats/ByteReader.h"
#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace porumeka {

namespace {

// The file's layout.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint8_t kSignature[2] = {0x42, 0x4D}; // "BM"
constexpr std::uint32_t kCoreHeaderSize = 12;        // OS/2 form
constexpr std::uint32_t kInfoHeaderSize = 40;        // Windows form; larger ones extend it
constexpr std::uint32_t kMasksInHeaderSize = 52;     // from this size on the masks are header fields
constexpr std::uint32_t kCoreEntrySize = 3;          // colour table entries: blue, green, red
constexpr std::uint32_t kInfoEntrySize = 4;          // blue, green, red, reserved

// The largest bit depth that has a colour table.
constexpr int kMaxPaletteBits = 8;

enum TBmpCompression : std::uint32_t {
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitfields = 3,
};

// The headers as the file gives them, before any of it is trusted.
struct TBmpHeader {
    std::uint32_t PixelOffset = 0; // from the start of the file; 0: right after the colour table
    std::uint32_t InfoSize = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0; // negative: rows stored from the top
    std::uint16_t Planes = 0;
    std::uint16_t BitCount = 0;
    std::uint32_t Compression = kBiRgb;
    std::uint32_t ColoursUsed = 0;
    TBitMasks HeaderMasks; // read when InfoSize >= kMasksInHeaderSize
};

// What the headers describe, once validated: a picture the reader can make.
struct TBmpLayout {
    int Width = 0;
    int Height = 0;
    bool TopDown = false;
    TPixelFormat Format = TPixelFormat::pf24bit;
    std::uint32_t Compression = kBiRgb;
    std::uint32_t PaletteEntries = 0; // entries the file holds; the rest of the palette is black
    std::uint32_t PaletteEntrySize = 0;
};

bool IsCore(const TBmpHeader& h)
{
    return h.InfoSize == kCoreHeaderSize;
}

// Returns the offset of the pixel data. The whole header is taken first, so
// that a file cut inside it is a read error whatever its first bytes are.
std::uint32_t ReadFileHeader(TByteReader& in)
{
    const TByteSpan bytes = in.Read(kFileHeaderSize);
    TByteReader header(bytes.Data, bytes.Size);
    if (header.ReadU8() != kSignature[0] || header.ReadU8() != kSignature[1])
        throw EInvalidGraphic();
    header.Skip(8); // file size and two reserved fields
    return header.ReadU32();
}

// Reads the information header of either form and skips the fields of the
// larger Windows headers that a picture of ours doesn't use.
void ReadInfoHeader(TByteReader& in, TBmpHeader& h)
{
    const std::size_t start = in.Position();
    h.InfoSize = in.ReadU32();
    if (h.InfoSize == kCoreHeaderSize) {
        h.Width = in.ReadU16();
        h.Height = in.ReadU16();
        h.Planes = in.ReadU16();
        h.BitCount = in.ReadU16();
        return;
    }
    if (h.InfoSize < kInfoHeaderSize)
        throw EInvalidGraphic();
    h.Width = in.ReadI32();
    h.Height = in.ReadI32();
    h.Planes = in.ReadU16();
    h.BitCount = in.ReadU16();
    h.Compression = in.ReadU32();
    in.Skip(12); // image size, horizontal and vertical resolution
    h.ColoursUsed = in.ReadU32();
    in.Skip(4); // important colours
    if (h.InfoSize >= kMasksInHeaderSize) {
        h.HeaderMasks.Red = in.ReadU32();
        h.HeaderMasks.Green = in.ReadU32();
        h.HeaderMasks.Blue = in.ReadU32();
    }
    in.Skip(std::uint64_t(h.InfoSize) - (in.Position() - start));
}

// The bitmap format for a depth and compression, EInvalidGraphic for one
// the reader doesn't know.
TPixelFormat FormatFor(std::uint16_t bitCount, std::uint32_t compression)
{
    switch (compression) {
    case kBiRgb:
        switch (bitCount) {
        case 1: return TPixelFormat::pf1bit;
        case 4: return TPixelFormat::pf4bit;
        case 8: return TPixelFormat::pf8bit;
        case 16: return TPixelFormat::pf15bit; // without masks 16 bits are 5-5-5
        case 24: return TPixelFormat::pf24bit;
        case 32: return TPixelFormat::pf32bit;
        }
        break;
    case kBiRle8:
        if (bitCount == 8)
            return TPixelFormat::pf8bit;
        break;
    case kBiRle4:
        if (bitCount == 4)
            return TPixelFormat::pf4bit;
        break;
    case kBiBitfields:
        if (bitCount == 16)
            return TPixelFormat::pf16bit;
        if (bitCount == 32)
            return TPixelFormat::pf32bit;
        break;
    }
    throw EInvalidGraphic();
}

// Checks the headers before anything is allocated: plane count, depth and
// compression, the sides (a negative width describes nothing), and the
// picture's size against the limit: the whole picture's, or for a picture
// read in part the bound on its work. The OS/2 form has no colour count:
// its table is always full.
TBmpLayout Validate(const TBmpHeader& h, bool inPart)
{
    if (h.Planes != 1)
        throw EInvalidGraphic();
    TBmpLayout layout;
    layout.Compression = h.Compression;
    layout.Format = FormatFor(h.BitCount, h.Compression);
    if (h.Width < 0)
        throw EInvalidGraphic();
    const std::uint64_t width = std::uint64_t(h.Width);
    const std::uint64_t rows = std::uint64_t(h.Height < 0 ? -h.Height : h.Height);
    layout.TopDown = h.Height < 0;
    // A picture with a zero side is empty: 0 x 0, in the file's format.
    if (width != 0 && rows != 0) {
        // Both bound each side inside int.
        if (inPart)
            CheckPartPictureSize(width, rows);
        else
            CheckPictureSize(width, rows);
        layout.Width = static_cast<int>(width);
        layout.Height = static_cast<int>(rows);
    }
    if (h.BitCount <= kMaxPaletteBits) {
        const std::uint32_t full = std::uint32_t(1) << h.BitCount;
        layout.PaletteEntries = IsCore(h) || h.ColoursUsed == 0 || h.ColoursUsed > full ? full : h.ColoursUsed;
        layout.PaletteEntrySize = IsCore(h) ? kCoreEntrySize : kInfoEntrySize;
    }
    return layout;
}

// The channel masks of a BI_BITFIELDS picture: header fields in the larger
// Windows headers, three values after the 40-byte header otherwise.
TBitMasks ReadMasks(TByteReader& in, const TBmpHeader& h)
{
    if (h.InfoSize >= kMasksInHeaderSize)
        return h.HeaderMasks;
    TBitMasks masks;
    masks.Red = in.ReadU32();
    masks.Green = in.ReadU32();
    masks.Blue = in.ReadU32();
    return masks;
}

// The whole palette of the depth: the file's entries, then black.
std::vector<TRGBQuad> ReadColourTable(TByteReader& in, const TBmpLayout& layout, int bitCount)
{
    std::vector<TRGBQuad> palette(std::size_t(1) << bitCount);
    const TByteSpan table = in.Read(std::uint64_t(layout.PaletteEntries) * layout.PaletteEntrySize);
    for (std::size_t i = 0; i < layout.PaletteEntries; ++i) {
        const std::uint8_t* e = table.Data + i * layout.PaletteEntrySize;
        palette[i].rgbBlue = e[0];
        palette[i].rgbGreen = e[1];
        palette[i].rgbRed = e[2];
    }
    return palette;
}

// Uncompressed rows have the bitmap's own layout (BMP rows are padded to
// four bytes, as the bitmap's are), so each row of a whole picture is one
// copy. Rows the data doesn't reach stay zero.
void ReadUncompressed(TByteReader in, TBitmap& bitmap, bool topDown)
{
    const std::size_t stride = bitmap.RowBytes();
    const std::size_t height = std::size_t(bitmap.Height());
    std::uint8_t* bits = bitmap.Bits();
    if (topDown) {
        const TByteSpan all = in.ReadSome(std::uint64_t(stride) * height);
        std::memcpy(bits, all.Data, all.Size);
        return;
    }
    for (std::size_t row = 0; row < height && !in.AtEnd(); ++row) {
        const TByteSpan line = in.ReadSome(stride);
        std::memcpy(bits + (height - 1 - row) * stride, line.Data, line.Size);
    }
}

// Where a part's columns lie in a row of the file: the bytes from `first`
// to `end` hold them, the part's first pixel `shift` pixels into the first.
struct TColumnBytes {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    int shift = 0;
};

TColumnBytes ColumnBytesOf(const TBitmap& part)
{
    const int bpp = BitsPerPixel(part.PixelFormat());
    const std::uint64_t left = std::uint64_t(part.PartLeft()) * std::uint64_t(bpp);
    const std::uint64_t right = std::uint64_t(part.PartLeft() + part.Width()) * std::uint64_t(bpp);
    return {left / 8, (right + 7) / 8, int((left % 8) / std::uint64_t(bpp))};
}

// The part's pixels of one row from the `size` bytes of the file's row from
// the column bytes' first on; bytes the file doesn't hold stay zero.
void PutPartRow(const std::uint8_t* bytes, std::size_t size, const TColumnBytes& columns, int bpp, int width,
                std::uint8_t* line)
{
    if (bpp >= 8) {
        std::memcpy(line, bytes, std::min(size, std::size_t(width) * std::size_t(bpp / 8)));
        return;
    }
    // 1 or 4 bits: pixels packed from each byte's top bit down.
    const unsigned bits = unsigned(bpp);
    const std::size_t perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1u;
    for (std::size_t x = 0; x < std::size_t(width); ++x) {
        const std::size_t at = std::size_t(columns.shift) + x;
        if (at / perByte >= size)
            break;
        const unsigned v = (bytes[at / perByte] >> (8 - bits * unsigned(at % perByte + 1))) & mask;
        line[x / perByte] |= std::uint8_t(v << (8 - bits * unsigned(x % perByte + 1)));
    }
}

// The rows of a part of an uncompressed picture, each from its place in the
// data of the file `in`, whose pixels start at `pixelOffset`.
void ReadUncompressedPart(const TByteReader& in, std::uint64_t pixelOffset, TBitmap& part, bool topDown)
{
    const int pictureHeight = part.PictureHeight();
    const int bpp = BitsPerPixel(part.PixelFormat());
    const std::uint64_t fileStride = RowStride(std::uint64_t(part.PictureWidth()), bpp);
    const TColumnBytes columns = ColumnBytesOf(part);
    for (int y = 0; y < part.Height(); ++y) {
        const int row = part.PartTop() + y;
        const std::uint64_t fileRow = std::uint64_t(topDown ? row : pictureHeight - 1 - row);
        TByteReader at = in.At(pixelOffset + fileRow * fileStride + columns.first);
        const TByteSpan bytes = at.ReadSome(columns.end - columns.first);
        PutPartRow(bytes.Data, bytes.Size, columns, bpp, part.Width(), part.ScanLine(y));
    }
}

void PutNibble(std::uint8_t* line, std::size_t x, std::uint8_t value)
{
    std::uint8_t& b = line[x >> 1];
    b = (x & 1) ? std::uint8_t((b & 0xF0) | (value & 0x0F)) : std::uint8_t((b & 0x0F) | (value << 4));
}

// Run-length data of 8 or 4 bits per pixel into `bitmap`, which holds the
// whole picture or a part of it. Each step takes at least one byte and
// positions only move forward, so the loop ends. Invariants: x <= width,
// and y < height whenever `line` is used; pixels that runs or deltas put
// past the right edge are dropped, pixels outside the part's columns and
// rows are not kept, and decoding ends when a line end or delta leaves the
// last row or the part's last row in file order, since nothing can be
// kept after it, so nothing is written outside the pixels. Pixels no run
// reaches stay zero.
template <bool fourBit>
void ReadRunLength(TByteReader in, TBitmap& bitmap, bool topDown)
{
    enum : std::uint8_t { kEndOfLine = 0, kEndOfBitmap = 1, kDelta = 2 };
    const std::size_t width = std::size_t(bitmap.PictureWidth());
    const std::size_t height = std::size_t(bitmap.PictureHeight());
    const std::size_t stride = bitmap.RowBytes();
    const std::size_t left = std::size_t(bitmap.PartLeft());
    const std::size_t right = left + std::size_t(bitmap.Width());
    const std::size_t top = std::size_t(bitmap.PartTop());
    const std::size_t bottom = top + std::size_t(bitmap.Height());
    // The last row in file order that has pixels to keep.
    const std::size_t lastKept = topDown ? bottom - 1 : height - 1 - top;
    std::uint8_t* bits = bitmap.Bits();

    std::size_t x = 0;
    std::size_t y = 0; // rows in file order
    auto lineOf = [&](std::size_t fileRow) -> std::uint8_t* {
        const std::size_t row = topDown ? fileRow : height - 1 - fileRow;
        return row >= top && row < bottom ? bits + (row - top) * stride : nullptr;
    };
    std::uint8_t* line = lineOf(0);
    std::uint8_t count = 0;
    std::uint8_t value = 0;
    while (in.TryReadU8(count) && in.TryReadU8(value)) {
        if (count > 0) {
            // Encoded run: `count` pixels of one byte, or of its two nibbles in turn.
            const std::size_t n = std::min<std::size_t>(count, width - x);
            const std::size_t from = std::max(x, left);
            const std::size_t to = std::min(x + n, right);
            if (line && from < to) {
                if constexpr (fourBit) {
                    for (std::size_t i = from - x; i < to - x; ++i)
                        PutNibble(line, x + i - left, (i & 1) ? value : std::uint8_t(value >> 4));
                } else if (to - from > 2) {
                    std::memset(line + from - left, value, to - from);
                } else {
                    // Most runs of a photograph are this short: no call for them.
                    line[from - left] = value;
                    line[to - 1 - left] = value;
                }
            }
            x += n;
            continue;
        }
        switch (value) {
        case kEndOfLine:
            x = 0;
            ++y;
            if (y >= height || y > lastKept)
                return;
            line = lineOf(y);
            break;
        case kEndOfBitmap:
            return;
        case kDelta: {
            std::uint8_t dx = 0, dy = 0;
            if (!in.TryReadU8(dx) || !in.TryReadU8(dy))
                return;
            x = std::min<std::size_t>(x + dx, width);
            y += dy;
            if (y >= height || y > lastKept)
                return;
            line = lineOf(y);
            break;
        }
        default: {
            // Absolute run of `value` pixels, its bytes padded to an even count.
            const std::size_t pixels = value;
            const std::size_t bytes = fourBit ? (pixels + 1) / 2 : pixels;
            const TByteSpan run = in.ReadSome(bytes + (bytes & 1));
            const std::size_t n = std::min({pixels, width - x, fourBit ? run.Size * 2 : run.Size});
            const std::size_t from = std::max(x, left);
            const std::size_t to = std::min(x + n, right);
            if (line && from < to) {
                if constexpr (fourBit) {
                    for (std::size_t i = from - x; i < to - x; ++i) {
                        const std::uint8_t b = run.Data[i >> 1];
                        PutNibble(line, x + i - left, (i & 1) ? b : std::uint8_t(b >> 4));
                    }
                } else {
                    std::memcpy(line + from - left, run.Data + (from - x), to - from);
                }
            }
            x = std::min(x + pixels, width);
            break;
        }
        }
    }
}

// What comes before the pixels: the headers, masks and colour table, and
// where the pixel data starts.
struct TBmpStart {
    TBmpLayout Layout;
    bool HasMasks = false;
    TBitMasks Masks;
    std::vector<TRGBQuad> Palette;
    std::uint64_t PixelOffset = 0;
};

TBmpStart ReadStart(TByteReader& in, bool inPart)
{
    TBmpStart start;
    TBmpHeader header;
    header.PixelOffset = ReadFileHeader(in);
    ReadInfoHeader(in, header);
    start.Layout = Validate(header, inPart);
    start.HasMasks = start.Layout.Compression == kBiBitfields;
    if (start.HasMasks)
        start.Masks = ReadMasks(in, header);
    if (start.Layout.PaletteEntries > 0)
        start.Palette = ReadColourTable(in, start.Layout, header.BitCount);
    // The pixel offset holds even when it points back into the colour table,
    // as it does in files that declare a full table but store fewer entries;
    // an offset of 0, which no writer means, stands for right after the table.
    start.PixelOffset = header.PixelOffset != 0 ? header.PixelOffset : in.Position();
    return start;
}

// The picture the start describes, or the part of it `request` asks for,
// every pixel zero.
TBitmap MakeBitmap(TBmpStart& start, TPartRequest request)
{
    const int width = start.Layout.Width;
    const int height = start.Layout.Height;
    TBitmap bitmap = request ? TBitmap(width, height, PartOf(request, width, height), start.Layout.Format)
                             : TBitmap(width, height, start.Layout.Format);
    if (start.HasMasks)
        bitmap.SetMasks(start.Masks);
    if (!start.Palette.empty())
        bitmap.SetPalette(std::move(start.Palette));
    return bitmap;
}

// Files up to this size are read whole; beyond it the headers are looked
// for in a first block of this size.
constexpr std::size_t kFirstBlockBytes = 64 * 1024;

} // namespace

TBitmap ReadBmp(const std::uint8_t* data, std::size_t size, TPartRequest part)
{
    if (size == 0)
        return TBitmap();
    TByteReader in(data, size);
    TBmpStart start = ReadStart(in, part != nullptr);
    TBitmap bitmap = MakeBitmap(start, part);
    if (bitmap.Empty())
        return bitmap;

    const TByteReader pixels = in.At(start.PixelOffset);
    if (start.Layout.Compression == kBiRle8)
        ReadRunLength<false>(pixels, bitmap, start.Layout.TopDown);
    else if (start.Layout.Compression == kBiRle4)
        ReadRunLength<true>(pixels, bitmap, start.Layout.TopDown);
    else if (bitmap.IsWhole())
        ReadUncompressed(pixels, bitmap, start.Layout.TopDown);
    else
        ReadUncompressedPart(in, start.PixelOffset, bitmap, start.Layout.TopDown);
    return bitmap;
}

TBitmap LoadBmpFile(const std::string& fileName, TPartRequest part)
{
    // Uncompressed pixel data, nearly all of a large file, goes from the file
    // straight into the bitmap's rows: one copy of the picture in memory and
    // no pass over its pixels; of a part, only the part's bytes of each of
    // its rows are read. Everything else, and whatever the first block
    // can't settle, reads the file whole; that path also gives every
    // failure its exception. A failure found in the first block is the
    // whole file's too, since the headers are read in order and a read
    // past the block's end is the only thing the block can get wrong. A
    // part needs no more of a file than its rows, however large the file.
    TInputFile file(fileName);
    const auto whole = [&file, part] {
        const std::vector<std::uint8_t> bytes = file.ReadWhole();
        return ReadBmp(bytes.data(), bytes.size(), part);
    };
    if (!file.IsOrdinary() || file.Size() <= kFirstBlockBytes || (!part && file.Size() > kMaxFileBytes))
        return whole();

    std::vector<std::uint8_t> first(kFirstBlockBytes);
    if (file.ReadAt(0, first.data(), first.size()) < first.size())
        return whole();
    TByteReader in(first.data(), first.size());
    TBmpStart start;
    try {
        start = ReadStart(in, part != nullptr);
    } catch (const EReadError&) {
        return whole();
    }
    if (start.Layout.Compression == kBiRle8 || start.Layout.Compression == kBiRle4)
        return whole();
    TBitmap bitmap = MakeBitmap(start, part);
    if (bitmap.Empty())
        return bitmap;
    // Rows in file order: bottom row first unless the picture is stored top
    // down. Rows the file doesn't reach stay zero, as ReadUncompressed
    // leaves them when reading from memory.
    const bool topDown = start.Layout.TopDown;
    if (!bitmap.IsWhole()) {
        const int bpp = BitsPerPixel(bitmap.PixelFormat());
        const std::uint64_t fileStride = RowStride(std::uint64_t(bitmap.PictureWidth()), bpp);
        const TColumnBytes columns = ColumnBytesOf(bitmap);
        std::vector<std::uint8_t> bytes(columns.end - columns.first);
        for (int y = 0; y < bitmap.Height(); ++y) {
            const int row = bitmap.PartTop() + y;
            const std::uint64_t fileRow = std::uint64_t(topDown ? row : bitmap.PictureHeight() - 1 - row);
            const std::uint64_t offset = start.PixelOffset + fileRow * fileStride + columns.first;
            const std::size_t got = offset < file.Size() ? file.ReadAt(offset, bytes.data(), bytes.size()) : 0;
            PutPartRow(bytes.data(), got, columns, bpp, bitmap.Width(), bitmap.ScanLine(y));
        }
        return bitmap;
    }
    const std::size_t stride = bitmap.RowBytes();
    const std::size_t height = std::size_t(bitmap.Height());
    file.ReadRowsAt(start.PixelOffset, bitmap.Bits() + (topDown ? 0 : (height - 1) * stride), stride,
                    topDown ? std::ptrdiff_t(stride) : -std::ptrdiff_t(stride), height);
    return bitmap;
}

} // namespace porumeka
