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

// What comes before the pixels: the headers, masks and colour table, and
// where the pixel data starts.
struct TBmpStart {
    TBmpLayout Layout;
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
    if (start.Layout.Compression == kBiBitfields)
        start.Masks = ReadMasks(in, header);
    else if (start.Layout.Format == TPixelFormat::pf15bit)
        start.Masks = TBitMasks::Rgb555();
    else if (start.Layout.Format == TPixelFormat::pf32bit)
        start.Masks = TBitMasks::Rgb888();
    if (start.Layout.PaletteEntries > 0)
        start.Palette = ReadColourTable(in, start.Layout, header.BitCount);
    // The pixel offset holds even when it points back into the colour table,
    // as it does in files that declare a full table but store fewer entries;
    // an offset of 0, which no writer means, stands for right after the table.
    start.PixelOffset = header.PixelOffset != 0 ? header.PixelOffset : in.Position();
    return start;
}

// The rows handed over: one index a pixel for the depths with a colour
// table, blue, green and red for the others.
TRowLayout RowLayoutOf(const TBmpStart& start, const TRect& part)
{
    TRowLayout layout;
    layout.Width = start.Layout.Width;
    layout.Height = start.Layout.Height;
    layout.Part = part;
    layout.MaxRows = 16;
    if (BitsPerPixel(start.Layout.Format) <= kMaxPaletteBits) {
        layout.Format = TPixelFormat::pf8bit;
        layout.Palette = start.Palette;
    }
    return layout;
}

// Where the pixel data is read from: the file's bytes in memory, or the
// open file itself.
class TPixelBytes {
public:
    explicit TPixelBytes(const TByteReader& memory) : memory_(&memory) {}
    explicit TPixelBytes(TInputFile& file) : file_(&file) {}

    // Up to `size` bytes at `offset` into `out`; fewer only where the file
    // ends.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) const
    {
        if (file_)
            return offset < file_->Size() ? file_->ReadAt(offset, out, size) : 0;
        const TByteSpan bytes = memory_->At(offset).ReadSome(size);
        if (bytes.Size > 0)
            std::memcpy(out, bytes.Data, bytes.Size);
        return bytes.Size;
    }

private:
    const TByteReader* memory_ = nullptr;
    TInputFile* file_ = nullptr;
};

// Where a part's columns lie in a row of the file: the bytes from `First`
// to `End` hold them, the part's first pixel `Shift` pixels into the first.
struct TColumnBytes {
    std::uint64_t First = 0;
    std::uint64_t End = 0;
    int Shift = 0;
};

TColumnBytes ColumnBytesOf(const TRect& part, int bpp)
{
    const std::uint64_t left = std::uint64_t(part.Left) * std::uint64_t(bpp);
    const std::uint64_t right = std::uint64_t(part.Right) * std::uint64_t(bpp);
    return {left / 8, (right + 7) / 8, int((left % 8) / std::uint64_t(bpp))};
}

// Uncompressed rows, top first, each from its place in the pixel data:
// only the bytes of the part's columns are read. Bytes the file doesn't
// hold read as zero: black in a picture of 16 bits or more, the first
// colour of the table in one that has a table.
void SendUncompressed(const TPixelBytes& in, const TBmpStart& start, const TRect& part, TRowSink& sink)
{
    const int bpp = BitsPerPixel(start.Layout.Format);
    const std::uint64_t fileStride = RowStride(std::uint64_t(start.Layout.Width), bpp);
    const TColumnBytes columns = ColumnBytesOf(part, bpp);
    const std::size_t count = std::size_t(columns.End - columns.First);
    // At 8 and 24 bits the file's bytes are the row's; other depths are
    // read into `bytes` and made into rows from there.
    const bool asStored = bpp == 8 || bpp == 24;
    std::vector<std::uint8_t> bytes(asStored ? 0 : count);
    const TMaskedPixels masked(start.Masks);
    const std::size_t width = std::size_t(part.Width());

    TRowLayout layout = RowLayoutOf(start, part);
    sink.Start(layout);
    std::uint8_t* rows[16];
    for (int first = part.Top; first < part.Bottom; first += layout.MaxRows) {
        const int band = std::min(layout.MaxRows, part.Bottom - first);
        for (int i = 0; i < band; ++i) {
            const int y = first + i;
            const std::uint64_t fileRow = std::uint64_t(start.Layout.TopDown ? y : start.Layout.Height - 1 - y);
            const std::uint64_t offset = start.PixelOffset + fileRow * fileStride + columns.First;
            std::uint8_t* row = rows[i] = sink.RowBuffer(y);
            std::uint8_t* into = asStored ? row : bytes.data();
            const std::size_t got = in.ReadAt(offset, into, count);
            std::memset(into + got, 0, count - got);
            if (bpp == 16 || bpp == 32) {
                masked.ToBgr(bytes.data(), bpp / 8, width, row);
            } else if (bpp < 8) {
                // 1 or 4 bits: pixels packed from each byte's top bit down.
                const int perByte = 8 / bpp;
                const unsigned mask = (1u << bpp) - 1u;
                for (std::size_t x = 0; x < width; ++x) {
                    const std::size_t at = std::size_t(columns.Shift) + x;
                    row[x] = std::uint8_t((bytes[at / std::size_t(perByte)] >>
                                           (8 - bpp * int(at % std::size_t(perByte) + 1))) & mask);
                }
            }
        }
        sink.PutRows(first, band, rows);
    }
    sink.Finish();
}

// Run-length data of 8 or 4 bits per pixel into `part`, an 8-bit bitmap of
// the part of the picture (one index a pixel at either depth). Each step
// takes at least one byte and positions only move forward, so the loop
// ends. Invariants: x <= width, and y < height whenever `line` is used;
// pixels that runs or deltas put past the right edge are dropped, pixels
// outside the part's columns and rows are not kept, and decoding ends when
// a line end or delta leaves the last row or the part's last row in file
// order, since nothing can be kept after it, so nothing is written outside
// the pixels. Pixels no run reaches stay zero.
template <bool fourBit>
void ReadRunLength(TByteReader in, TBitmap& part, bool topDown)
{
    enum : std::uint8_t { kEndOfLine = 0, kEndOfBitmap = 1, kDelta = 2 };
    const std::size_t width = std::size_t(part.PictureWidth());
    const std::size_t height = std::size_t(part.PictureHeight());
    const std::size_t stride = part.RowBytes();
    const std::size_t left = std::size_t(part.PartLeft());
    const std::size_t right = left + std::size_t(part.Width());
    const std::size_t top = std::size_t(part.PartTop());
    const std::size_t bottom = top + std::size_t(part.Height());
    // The last row in file order that has pixels to keep.
    const std::size_t lastKept = topDown ? bottom - 1 : height - 1 - top;
    std::uint8_t* bits = part.Bits();

    std::size_t x = 0;
    std::size_t y = 0; // rows in file order
    auto lineOf = [&](std::size_t fileRow) -> std::uint8_t* {
        const std::size_t row = topDown ? fileRow : height - 1 - fileRow;
        return row >= top && row < bottom ? bits + (row - top) * stride - left : nullptr;
    };
    // `line` is indexed by the picture's columns, from `left` to `right`.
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
                    const std::uint8_t even = std::uint8_t(value >> 4), odd = std::uint8_t(value & 0x0F);
                    for (std::size_t i = from - x; i < to - x; ++i)
                        line[x + i] = (i & 1) ? odd : even;
                } else if (to - from > 2) {
                    std::memset(line + from, value, to - from);
                } else {
                    // Most runs of a photograph are this short: no call for them.
                    line[from] = value;
                    line[to - 1] = value;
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
                        line[x + i] = (i & 1) ? std::uint8_t(b & 0x0F) : std::uint8_t(b >> 4);
                    }
                } else {
                    std::memcpy(line + from, run.Data + (from - x), to - from);
                }
            }
            x = std::min(x + pixels, width);
            break;
        }
        }
    }
}

// Run-length pixels land anywhere in the picture, rows in file order and
// deltas skipping ahead: the part is decoded whole into a bitmap of its
// own, then handed over.
void SendRunLength(const TByteReader& pixels, const TBmpStart& start, const TRect& part, TRowSink& sink)
{
    TBitmap indices(start.Layout.Width, start.Layout.Height, part, TPixelFormat::pf8bit);
    if (!indices.Empty()) {
        if (start.Layout.Compression == kBiRle8)
            ReadRunLength<false>(pixels, indices, start.Layout.TopDown);
        else
            ReadRunLength<true>(pixels, indices, start.Layout.TopDown);
    }
    indices.SetPalette(start.Palette);
    SendRows(indices, sink);
}

bool IsRunLength(const TBmpStart& start)
{
    return start.Layout.Compression == kBiRle8 || start.Layout.Compression == kBiRle4;
}

// An empty picture: 0 x 0, in the rows the file's depth gives.
void SendEmpty(const TBmpStart& start, TRowSink& sink)
{
    TRowLayout layout = RowLayoutOf(start, TRect());
    layout.Width = layout.Height = 0;
    layout.Part.reset();
    sink.Start(layout);
    sink.Finish();
}

// The headers, then the pixels of `request`'s part from memory.
void ReadFromMemory(const std::uint8_t* data, std::size_t size, const TPartRequest& request, TRowSink& sink)
{
    TByteReader in(data, size);
    if (size == 0) {
        sink.Start(TRowLayout());
        sink.Finish();
        return;
    }
    const TBmpStart start = ReadStart(in, request != nullptr);
    if (start.Layout.Width == 0) {
        SendEmpty(start, sink);
        return;
    }
    const TRect part = PartOf(request, start.Layout.Width, start.Layout.Height);
    if (IsRunLength(start))
        SendRunLength(in.At(start.PixelOffset), start, part, sink);
    else
        SendUncompressed(TPixelBytes(in), start, part, sink);
}

// Files up to this size are read whole; beyond it the headers are looked
// for in a first block of this size.
constexpr std::size_t kFirstBlockBytes = 64 * 1024;

} // namespace

TBmpReader::TBmpReader(const std::string& fileName) : file_(std::make_unique<TInputFile>(fileName)) {}

TBmpReader::TBmpReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

TBmpReader::~TBmpReader() = default;

void TBmpReader::HoldWholeFile()
{
    bytes_ = file_->ReadWhole();
    file_.reset();
    data_ = bytes_.data();
    size_ = bytes_.size();
}

TPictureSize TBmpReader::Size()
{
    // What the rows' reading would make of the headers; any failure is
    // left to it. A file that is not ordinary can be read once only.
    try {
        if (file_ && (!file_->IsOrdinary() || file_->Size() <= kFirstBlockBytes))
            HoldWholeFile();
        if (file_) {
            std::vector<std::uint8_t> first(kFirstBlockBytes);
            if (file_->ReadAt(0, first.data(), first.size()) == first.size()) {
                TByteReader in(first.data(), first.size());
                try {
                    const TBmpStart start = ReadStart(in, true);
                    return {start.Layout.Width, start.Layout.Height};
                } catch (const EReadError&) {
                }
            }
            HoldWholeFile();
        }
        if (size_ == 0)
            return {};
        TByteReader in(data_, size_);
        const TBmpStart start = ReadStart(in, true);
        return {start.Layout.Width, start.Layout.Height};
    } catch (const Exception&) {
        return {};
    }
}

void TBmpReader::ReadRows(TRowSink& sink, const TPartRequest& part)
{
    if (!file_) {
        ReadFromMemory(data_, size_, part, sink);
        return;
    }
    // Uncompressed pixel data, nearly all of a large file, goes from the file
    // straight into the rows: one copy of the picture in memory and no pass
    // over its pixels; of a part, only the part's bytes of each of its rows
    // are read. Everything else, and whatever the first block can't settle,
    // reads the file whole; that path also gives every failure its
    // exception. A failure found in the first block is the whole file's
    // too, since the headers are read in order and a read past the block's
    // end is the only thing the block can get wrong. A part needs no more of
    // a file than its rows, however large the file.
    TInputFile& file = *file_;
    const auto whole = [&file, &part, &sink] {
        const std::vector<std::uint8_t> bytes = file.ReadWhole();
        ReadFromMemory(bytes.data(), bytes.size(), part, sink);
    };
    if (!file.IsOrdinary() || file.Size() <= kFirstBlockBytes || (!part && file.Size() > kMaxFileBytes)) {
        whole();
        return;
    }
    std::vector<std::uint8_t> first(kFirstBlockBytes);
    if (file.ReadAt(0, first.data(), first.size()) < first.size()) {
        whole();
        return;
    }
    TByteReader in(first.data(), first.size());
    TBmpStart start;
    try {
        start = ReadStart(in, part != nullptr);
    } catch (const EReadError&) {
        whole();
        return;
    }
    if (IsRunLength(start)) {
        whole();
        return;
    }
    first = {};
    if (start.Layout.Width == 0)
        SendEmpty(start, sink);
    else
        SendUncompressed(TPixelBytes(file), start, PartOf(part, start.Layout.Width, start.Layout.Height), sink);
}

TBitmap ReadBmp(const std::uint8_t* data, std::size_t size, TPartRequest part)
{
    TBmpReader reader(data, size);
    return ReadStoredPicture(reader, part).Pixels;
}

TBitmap LoadBmpFile(const std::string& fileName, TPartRequest part)
{
    TBmpReader reader(fileName);
    return ReadStoredPicture(reader, part).Pixels;
}

} // namespace porumeka
