#include "platform/formats/BmpReader.h"
#include "platform/system/Exception.h"
#include "testing/Files.h"
#include "testing/Samples.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace porumeka {
namespace {

using samples::Bytes;
using samples::Put32;

constexpr std::uint32_t kRle8 = samples::kBiRle8, kRle4 = samples::kBiRle4, kBitfields = samples::kBiBitfields;

const char* const kInvalid = "ビットマップイメージが不正です";
const char* const kReadError = "ストリームからの読み込みエラー";
const char* const kOutOfMemory = "メモリが足りません";

// A BMP file built field by field, the fields the reader has no use for
// (colour space, end points, gamma...) filled with a pattern.
struct Fixture : samples::BmpFile {
    Fixture() { unusedFill = 0xA5; }
};

// Colour table entries from 0xRRGGBB colours: four bytes each, or three in
// the OS/2 form; the reserved byte is not part of the colour.
Bytes Table(const std::vector<std::uint32_t>& colours, int entrySize = 4)
{
    return samples::BmpColourTable(colours, entrySize, 0x5A);
}

// A palette whose entries all differ, entry 0 included (not black).
std::uint32_t Entry(int i)
{
    return std::uint32_t(0xFF - i) << 16 | std::uint32_t(0x80 ^ i) << 8 | std::uint32_t(i + 1);
}

std::vector<std::uint32_t> Entries(int count)
{
    std::vector<std::uint32_t> e;
    for (int i = 0; i < count; ++i)
        e.push_back(Entry(i));
    return e;
}

std::vector<std::uint32_t> EntriesOf(const std::vector<int>& indices)
{
    std::vector<std::uint32_t> e;
    for (int i : indices)
        e.push_back(Entry(i));
    return e;
}

// The picture as 0xRRGGBB colours after the 24-bit conversion, top row first.
std::vector<std::uint32_t> Colours(TBitmap bitmap)
{
    bitmap.ConvertTo24();
    std::vector<std::uint32_t> out;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* p = static_cast<const TBitmap&>(bitmap).ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x, p += 3)
            out.push_back(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
    }
    return out;
}

TBitmap Read(const Bytes& file)
{
    return ReadBmp(file.data(), file.size());
}

// What ReadBmp throws for `file`: the exception's kind and its message.
struct Failure {
    std::string kind;
    std::string message;
    bool operator==(const Failure& o) const { return kind == o.kind && message == o.message; }
};

std::ostream& operator<<(std::ostream& os, const Failure& f)
{
    return os << f.kind << " \"" << f.message << "\"";
}

Failure FailureOf(const Bytes& file)
{
    try {
        Read(file);
    } catch (const EInvalidGraphic& e) {
        return {"EInvalidGraphic", e.what()};
    } catch (const EReadError& e) {
        return {"EReadError", e.what()};
    } catch (const EOutOfMemory& e) {
        return {"EOutOfMemory", e.what()};
    } catch (const Exception& e) {
        return {"Exception", e.what()};
    }
    return {"none", ""};
}

const Failure kInvalidGraphic{"EInvalidGraphic", kInvalid};
const Failure kReadFailure{"EReadError", kReadError};
const Failure kTooLarge{"EOutOfMemory", kOutOfMemory};

// A 3 x 2 picture in every depth: top row first.
const std::vector<int> kIndices = {1, 0, 2, 2, 3, 1};

Fixture Palette8(std::uint32_t infoSize)
{
    Fixture f;
    f.infoSize = infoSize;
    f.width = 3;
    f.height = 2;
    f.bitCount = 8;
    const int entrySize = infoSize == 12 ? 3 : 4;
    if (infoSize == 12) {
        f.palette = Table(Entries(256), 3);
    } else {
        f.coloursUsed = 4;
        f.palette = Table(Entries(4), entrySize);
    }
    f.pixels = {2, 3, 1, 0xEE, 1, 0, 2, 0xEE}; // bottom row first, padded to 4
    return f;
}

Fixture Rgb24(std::uint32_t infoSize)
{
    Fixture f;
    f.infoSize = infoSize;
    f.width = 3;
    f.height = 2;
    f.bitCount = 24;
    for (int row : {1, 0}) {
        const Bytes line = Table(EntriesOf({kIndices.begin() + 3 * row, kIndices.begin() + 3 * row + 3}), 3);
        f.pixels.insert(f.pixels.end(), line.begin(), line.end());
        f.pixels.insert(f.pixels.end(), 3, 0xEE);
    }
    return f;
}

TEST(BmpReader, ReadsEveryHeaderForm)
{
    for (std::uint32_t infoSize : {12u, 40u, 52u, 56u, 64u, 108u, 124u, 200u}) {
        SCOPED_TRACE("header of " + std::to_string(infoSize) + " bytes");
        const TBitmap pal = Read(Palette8(infoSize).Build());
        EXPECT_EQ(pal.Width(), 3);
        EXPECT_EQ(pal.Height(), 2);
        EXPECT_EQ(pal.PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(Colours(pal), EntriesOf(kIndices));

        const TBitmap rgb = Read(Rgb24(infoSize).Build());
        EXPECT_EQ(rgb.PixelFormat(), TPixelFormat::pf24bit);
        EXPECT_EQ(Colours(rgb), EntriesOf(kIndices));
    }
}

TEST(BmpReader, ReadsEveryUncompressedDepth)
{
    struct Case {
        const char* name;
        std::uint16_t bitCount;
        int width;
        std::uint32_t coloursUsed;
        Bytes palette;
        Bytes pixels; // bottom row first
        TPixelFormat format;
        std::vector<std::uint32_t> expected; // top row first
    };
    const std::uint32_t a = 0x102030, b = 0xA0B0C0, c = 0x0F1E2D, d = 0xFFFFFF;
    const std::vector<Case> cases = {
        // Bits after the last pixel of a row are padding, whatever they hold.
        {"1 bit, 9 wide", 1, 9, 0, Table({a, b}),
         {0x00, 0x7F, 0xEE, 0xEE, 0xB0, 0xFF, 0xEE, 0xEE}, TPixelFormat::pf8bit,
         {b, a, b, b, a, a, a, a, b, a, a, a, a, a, a, a, a, a}},
        {"4 bits, 3 wide", 4, 3, 4, Table({a, b, c, d}), {0x32, 0x1F, 0xEE, 0xEE, 0x01, 0x2F, 0xEE, 0xEE},
         TPixelFormat::pf8bit, {a, b, c, d, c, b}},
        {"8 bits, 5 wide", 8, 5, 3, Table({a, b, c}),
         {2, 2, 1, 0, 1, 0xEE, 0xEE, 0xEE, 0, 1, 2, 1, 0, 0xEE, 0xEE, 0xEE}, TPixelFormat::pf8bit,
         {a, b, c, b, a, c, c, b, a, b}},
        // 5-5-5: the top bit is no channel.
        {"16 bits, 3 wide", 16, 3, 0, {}, {0x10, 0x42, 0x00, 0x80, 0xFF, 0xFF, 0xEE, 0xEE,
                                          0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xEE, 0xEE},
         TPixelFormat::pf24bit, {0xFF0000, 0x00FF00, 0x0000FF, 0x848484, 0x000000, 0xFFFFFF}},
        {"24 bits, 1 wide", 24, 1, 0, {}, {0x03, 0x02, 0x01, 0xEE, 0x30, 0x20, 0x10, 0xEE},
         TPixelFormat::pf24bit, {0x102030, 0x010203}},
        // The fourth byte is no channel.
        {"32 bits, 3 wide", 32, 3, 0, {},
         {1, 2, 3, 0xFF, 4, 5, 6, 0x00, 7, 8, 9, 0x80, 9, 8, 7, 0, 6, 5, 4, 0, 3, 2, 1, 0},
         TPixelFormat::pf24bit, {0x070809, 0x040506, 0x010203, 0x030201, 0x060504, 0x090807}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        f.width = k.width;
        f.height = 2;
        f.bitCount = k.bitCount;
        f.coloursUsed = k.coloursUsed;
        f.palette = k.palette;
        f.pixels = k.pixels;
        const TBitmap bitmap = Read(f.Build());
        EXPECT_EQ(bitmap.Width(), k.width);
        EXPECT_EQ(bitmap.Height(), 2);
        EXPECT_EQ(bitmap.PixelFormat(), k.format);
        EXPECT_EQ(Colours(bitmap), k.expected);
    }
}

TEST(BmpReader, ReadsChannelsThroughTheirMasks)
{
    struct Case {
        const char* name;
        std::uint16_t bitCount;
        std::vector<std::uint32_t> masks; // red, green, blue
        std::uint32_t pixel;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"5-6-5", 16, {0xF800, 0x07E0, 0x001F}, 0x8000 | 0x0400 | 0x0001, 0x848208},
        {"4-4-4", 16, {0x0F00, 0x00F0, 0x000F}, 0xFF84, 0xFF8844},
        {"one-bit channels at odd places", 16, {0x8000, 0x0100, 0x0002}, 0x8102, 0xFFFFFF},
        {"one-bit channels, other bits set", 16, {0x8000, 0x0100, 0x0002}, 0x7EFD, 0x000000},
        {"three bits at bit 9", 16, {0x0E00, 0x01C0, 0x0007}, 0x0A00 | 0x01C0, 0xB6FF00},
        {"blue without a mask", 16, {0x7C00, 0x03E0, 0}, 0xFFFF, 0xFFFF00},
        {"10-10-10", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0xFFF00000 | (0x200u << 10) | 0x001,
         0xFF8000},
        {"blue in the top byte", 32, {0x000000FF, 0x0000FF00, 0xFF000000}, 0x12345678, 0x785612},
        {"12-bit red, 4-bit green, 16-bit blue", 32, {0xFFF00000, 0x000F0000, 0x0000FFFF},
         0xABC5F00F, 0xAB55F0},
    };
    for (std::uint32_t infoSize : {40u, 52u, 56u, 108u, 124u}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + ", header of " + std::to_string(infoSize) + " bytes");
            Fixture f;
            f.infoSize = infoSize;
            f.bitCount = k.bitCount;
            f.compression = kBitfields;
            f.masks = k.masks;
            Put32(f.pixels, k.pixel); // 16 bits: the two low bytes, then padding
            const TBitmap bitmap = Read(f.Build());
            EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
            EXPECT_EQ(Colours(bitmap), std::vector<std::uint32_t>{k.expected});
        }
    }
}

TEST(BmpReader, MasksOfALargeHeaderCountOnlyForBitfields)
{
    // 16 bits without BI_BITFIELDS are 5-5-5, whatever masks the header holds.
    Fixture f;
    f.infoSize = 124;
    f.bitCount = 16;
    f.masks = {0x000F, 0x00F0, 0x0F00};
    f.pixels = {0x00, 0x7C, 0xEE, 0xEE};
    const TBitmap bitmap = Read(f.Build());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(Colours(bitmap), std::vector<std::uint32_t>{0xFF0000});
}

TEST(BmpReader, ColourTableMayBeShorterThanTheDepthAllows)
{
    struct Case {
        std::uint16_t bitCount;
        std::uint32_t coloursUsed;
        int entries; // in the file
        Bytes pixels;
        std::vector<std::uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {8, 2, 2, {0, 1, 2, 255}, {Entry(0), Entry(1), 0, 0}},
        {4, 3, 3, {0x21, 0xF0, 0, 0}, {Entry(2), Entry(1), 0, Entry(0)}},
        {1, 1, 1, {0x40, 0, 0, 0}, {Entry(0), 0, Entry(0), Entry(0)}},
        // A count beyond the depth: the full table, and the pixels after it.
        {8, 100000, 256, {255, 7, 0, 0}, {Entry(255), Entry(7), Entry(0), Entry(0)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.bitCount) + " bits, " + std::to_string(k.coloursUsed) + " colours");
        for (bool offsetGiven : {true, false}) {
            Fixture f;
            f.width = 4;
            f.bitCount = k.bitCount;
            f.coloursUsed = k.coloursUsed;
            f.palette = Table(Entries(k.entries));
            f.pixels = k.pixels;
            if (!offsetGiven)
                f.pixelOffset = 0; // pixels right after the colour table
            EXPECT_EQ(Colours(Read(f.Build())), k.expected);
        }
    }
}

TEST(BmpReader, PixelsStartAtTheirOffset)
{
    // Bytes between the colour table and the pixels are skipped.
    Fixture gap = Palette8(40);
    gap.gap = Bytes(37, 0x03);
    EXPECT_EQ(Colours(Read(gap.Build())), EntriesOf(kIndices));

    // An offset back into the colour table: the pixels are still read there.
    // (A writer that declares 256 colours but stores four.)
    Fixture inTable = Palette8(40);
    inTable.coloursUsed = 0;
    Bytes file = inTable.Build();
    file.insert(file.end(), 1024, 0x00);
    EXPECT_EQ(Colours(Read(file)), EntriesOf(kIndices));

    // An offset past the end: no pixel data, every pixel zero.
    Fixture past = Rgb24(40);
    past.pixelOffset = 100000;
    EXPECT_EQ(Colours(Read(past.Build())), std::vector<std::uint32_t>(6, 0));
    Fixture pastPal = Palette8(40);
    pastPal.pixelOffset = 0xFFFFFFFF;
    EXPECT_EQ(Colours(Read(pastPal.Build())), std::vector<std::uint32_t>(6, Entry(0)));
}

TEST(BmpReader, TopDownRowsComeFirstInTheFile)
{
    Fixture pal = Palette8(40);
    pal.height = -2;
    pal.pixels = {1, 0, 2, 0xEE, 2, 3, 1, 0xEE};
    EXPECT_EQ(Colours(Read(pal.Build())), EntriesOf(kIndices));

    Fixture rgb = Rgb24(108);
    rgb.height = -2;
    Bytes rows(rgb.pixels.begin() + 12, rgb.pixels.end());
    rows.insert(rows.end(), rgb.pixels.begin(), rgb.pixels.begin() + 12);
    rgb.pixels = rows;
    const TBitmap bitmap = Read(rgb.Build());
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(Colours(bitmap), EntriesOf(kIndices));

    // Cut short: the rows from the top are there, the rest stay zero.
    rgb.pixels.resize(14);
    EXPECT_EQ(Colours(Read(rgb.Build())),
              (std::vector<std::uint32_t>{Entry(1), Entry(0), Entry(2), Entry(2) & 0x00FFFF, 0, 0}));
}

// Whether every bit of every row after its last pixel is zero: run-length
// decoding writes pixels only.
bool PaddingIsZero(const TBitmap& bitmap)
{
    const std::size_t used = std::size_t(bitmap.Width()) * std::size_t(BitsPerPixel(bitmap.PixelFormat()));
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t bit = used; bit < bitmap.RowBytes() * 8; ++bit)
            if (row[bit / 8] & (0x80 >> (bit % 8)))
                return false;
    }
    return true;
}

// A run-length picture with a 16-entry palette, rows from the bottom unless
// the height is negative; the expected picture as palette indices.
Fixture RunLength(std::uint16_t bitCount, int width, int height, Bytes stream)
{
    Fixture f;
    f.width = width;
    f.height = height;
    f.bitCount = bitCount;
    f.compression = bitCount == 8 ? kRle8 : kRle4;
    f.coloursUsed = 16;
    f.palette = Table(Entries(16));
    f.pixels = std::move(stream);
    return f;
}

TEST(BmpReader, DecodesRle8)
{
    const Bytes stream = {
        // row 3 (the bottom): a run of three 10s, end of line
        0x03, 0x0A, 0x00, 0x00,
        // row 2: absolute run of three (padded to 16 bits), a run of one, end of line
        0x00, 0x03, 0x01, 0x02, 0x03, 0xEE, 0x01, 0x04, 0x00, 0x00,
        // row 1: absolute run of four (no padding), end of line
        0x00, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00,
        // row 0: delta right 1 and up none, run of two 11s, end of bitmap
        0x00, 0x02, 0x01, 0x00, 0x02, 0x0B, 0x00, 0x01,
        // after the end: never read
        0x04, 0x0C,
    };
    const TBitmap bitmap = Read(RunLength(8, 4, 4, stream).Build());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(Colours(bitmap), EntriesOf({0, 11, 11, 0, 5, 6, 7, 8, 1, 2, 3, 4, 10, 10, 10, 0}));

    // A delta up and to the right skips pixels, which stay zero (entry 0);
    // the run after it is cut at the right edge.
    const Bytes skipping = {0x01, 0x09, 0x00, 0x02, 0x02, 0x02, 0x02, 0x0C, 0x00, 0x01};
    EXPECT_EQ(Colours(Read(RunLength(8, 4, 4, skipping).Build())),
              EntriesOf({0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 9, 0, 0, 0}));
}

TEST(BmpReader, DecodesRle4)
{
    const Bytes stream = {
        // row 3 (the bottom): a run of five alternating 1 and 2, end of line
        0x05, 0x12, 0x00, 0x00,
        // row 2: absolute run of three nibbles in two bytes (no padding), then
        // a run of two starting at an odd pixel, end of line
        0x00, 0x03, 0x34, 0x5F, 0x02, 0x67, 0x00, 0x00,
        // row 1: delta right 1, a run of three, end of line
        0x00, 0x02, 0x01, 0x00, 0x03, 0xDE, 0x00, 0x00,
        // row 0: absolute run of five nibbles in three bytes, padded to four
        0x00, 0x05, 0x89, 0xAB, 0xCF, 0xEE, 0x00, 0x01,
    };
    const TBitmap bitmap = Read(RunLength(4, 5, 4, stream).Build());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(Colours(bitmap), EntriesOf({8, 9, 10, 11, 12, //
                                          0, 13, 14, 13, 0, //
                                          3, 4, 5, 6, 7,    //
                                          1, 2, 1, 2, 1}));
}

TEST(BmpReader, RunsStayInsideThePicture)
{
    struct Case {
        const char* name;
        std::uint16_t bitCount;
        int height;
        Bytes stream;
        std::vector<int> expected; // 3 x 2, top row first
    };
    const std::vector<Case> cases = {
        {"run past the right edge is cut there", 8, 2, {0xFF, 0x05, 0x01, 0x06, 0x00, 0x00, 0x01, 0x07},
         {7, 0, 0, 5, 5, 5}},
        {"run past the right edge, 4 bits", 4, 2, {0xFF, 0x56, 0x00, 0x00, 0x07, 0x77}, {7, 7, 7, 5, 6, 5}},
        {"absolute run past the right edge", 8, 2, {0x00, 0x05, 1, 2, 3, 4, 5, 0xEE, 0x00, 0x00, 0x01, 0x09},
         {9, 0, 0, 1, 2, 3}},
        {"absolute run past the right edge, 4 bits", 4, 2, {0x00, 0x07, 0x12, 0x34, 0x56, 0x70, 0x01, 0x09},
         {0, 0, 0, 1, 2, 3}},
        {"delta past the right edge", 8, 2, {0x00, 0x02, 0xFF, 0x00, 0x02, 0x04, 0x00, 0x00, 0x01, 0x03},
         {3, 0, 0, 0, 0, 0}},
        {"delta past the top", 8, 2, {0x01, 0x02, 0x00, 0x02, 0x00, 0xFF, 0x03, 0x04}, {0, 0, 0, 2, 0, 0}},
        {"more lines than rows", 8, 2, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01}, {0, 0, 0, 0, 0, 0}},
        {"data ends inside an absolute run", 8, 2, {0x00, 0x06, 0x04, 0x05}, {0, 0, 0, 4, 5, 0}},
        {"data ends inside an absolute run, 4 bits", 4, 2, {0x00, 0x06, 0x45}, {0, 0, 0, 4, 5, 0}},
        {"data ends inside a delta", 8, 2, {0x01, 0x02, 0x00, 0x02, 0x01}, {0, 0, 0, 2, 0, 0}},
        {"data ends after a count", 8, 2, {0x01, 0x02, 0x03}, {0, 0, 0, 2, 0, 0}},
        {"no end of bitmap", 8, 2, {0x03, 0x01, 0x00, 0x00, 0x01, 0x02}, {2, 0, 0, 1, 1, 1}},
        {"top-down", 8, -2, {0x03, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01}, {1, 1, 1, 2, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const TBitmap bitmap = Read(RunLength(k.bitCount, 3, k.height, k.stream).Build());
        EXPECT_TRUE(PaddingIsZero(bitmap));
        EXPECT_EQ(Colours(bitmap), EntriesOf(k.expected));
    }

    // Rows without padding: a run after the last pixel of the last row in
    // memory would land past the pixels.
    const TBitmap full = Read(RunLength(8, 4, -2, {0x00, 0x00, 0x04, 0x02, 0x01, 0x03, 0x02, 0x04}).Build());
    EXPECT_EQ(Colours(full), EntriesOf({0, 0, 0, 0, 2, 2, 2, 2}));
}

TEST(BmpReader, PixelDataCutShortLeavesZeros)
{
    // Bottom-up: the bottom row and half of the next are there.
    Fixture rgb = Rgb24(40);
    rgb.height = 3;
    rgb.pixels.resize(12 + 5);
    rgb.pixels[12] = 0x11;
    rgb.pixels[13] = 0x22;
    rgb.pixels[14] = 0x33;
    rgb.pixels[15] = 0x44;
    rgb.pixels[16] = 0x55;
    EXPECT_EQ(Colours(Read(rgb.Build())), (std::vector<std::uint32_t>{0, 0, 0, 0x332211, 0x005544, 0,
                                                                      Entry(2), Entry(3), Entry(1)}));

    // A palette picture: the missing pixels take the first entry.
    Fixture pal = Palette8(40);
    pal.pixels.resize(2);
    EXPECT_EQ(Colours(Read(pal.Build())), EntriesOf({0, 0, 0, 2, 3, 0}));
}

TEST(BmpReader, FileEndingInsideAStructureIsAReadError)
{
    struct Case {
        const char* name;
        Fixture fixture;
    };
    Fixture core = Palette8(12);
    core.bitCount = 4;
    core.palette = Table(Entries(16), 3);
    core.pixels = {0x10, 0x20, 0x00, 0x00, 0x22, 0x31, 0x00, 0x00};
    Fixture masks;
    masks.bitCount = 16;
    masks.compression = kBitfields;
    masks.masks = {0x7C00, 0x03E0, 0x001F};
    masks.pixels = {0x00, 0x7C, 0x00, 0x00};
    Fixture v5 = masks;
    v5.infoSize = 124;
    Fixture rle = RunLength(8, 2, 1, {0x02, 0x01, 0x00, 0x01});
    const std::vector<Case> cases = {
        {"OS/2 header, 16 three-byte entries", core},
        {"Windows header, short colour table", Palette8(40)},
        {"masks after the header", masks},
        {"masks inside the header", v5},
        {"24 bits, no table", Rgb24(108)},
        {"run-length", rle},
    };
    for (const Case& k : cases) {
        const Bytes file = k.fixture.Build();
        const std::size_t pixelOffset = k.fixture.PixelsOffset();
        for (std::size_t size = 1; size < pixelOffset; ++size) {
            SCOPED_TRACE(std::string(k.name) + ", cut at " + std::to_string(size));
            EXPECT_EQ(FailureOf(samples::Truncated(file, size)), kReadFailure);
        }
        for (std::size_t size = pixelOffset; size <= file.size(); ++size) {
            SCOPED_TRACE(std::string(k.name) + ", cut at " + std::to_string(size));
            const TBitmap bitmap = Read(samples::Truncated(file, size));
            EXPECT_EQ(bitmap.Width(), k.fixture.width);
        }
    }
}

TEST(BmpReader, RefusesWhatItDoesNotKnow)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> change;
        Failure expected;
    };
    const std::vector<Case> cases = {
        {"no planes", [](Fixture& f) { f.planes = 0; }, kInvalidGraphic},
        {"two planes", [](Fixture& f) { f.planes = 2; }, kInvalidGraphic},
        {"two planes, OS/2", [](Fixture& f) { f.infoSize = 12; f.planes = 2; }, kInvalidGraphic},
        {"0 bits", [](Fixture& f) { f.bitCount = 0; }, kInvalidGraphic},
        {"2 bits", [](Fixture& f) { f.bitCount = 2; }, kInvalidGraphic},
        {"2 bits, OS/2", [](Fixture& f) { f.infoSize = 12; f.bitCount = 2; }, kInvalidGraphic},
        {"64 bits", [](Fixture& f) { f.bitCount = 64; }, kInvalidGraphic},
        {"BI_JPEG", [](Fixture& f) { f.compression = 4; }, kInvalidGraphic},
        {"BI_PNG", [](Fixture& f) { f.compression = 5; }, kInvalidGraphic},
        {"alpha bit fields", [](Fixture& f) { f.compression = 6; }, kInvalidGraphic},
        {"compression 0xFFFFFFFF", [](Fixture& f) { f.compression = 0xFFFFFFFF; }, kInvalidGraphic},
        {"RLE8 at 4 bits", [](Fixture& f) { f.bitCount = 4; f.compression = kRle8; }, kInvalidGraphic},
        {"RLE8 at 24 bits", [](Fixture& f) { f.compression = kRle8; }, kInvalidGraphic},
        {"RLE4 at 8 bits", [](Fixture& f) { f.bitCount = 8; f.compression = kRle4; }, kInvalidGraphic},
        {"bit fields at 8 bits", [](Fixture& f) { f.bitCount = 8; f.compression = kBitfields; }, kInvalidGraphic},
        {"bit fields at 24 bits", [](Fixture& f) { f.compression = kBitfields; }, kInvalidGraphic},
        {"header of 0 bytes", [](Fixture& f) { f.infoSize = 0; }, kInvalidGraphic},
        {"header of 16 bytes", [](Fixture& f) { f.infoSize = 16; }, kInvalidGraphic},
        {"header of 39 bytes", [](Fixture& f) { f.infoSize = 39; }, kInvalidGraphic},
        {"negative width", [](Fixture& f) { f.width = -1; }, kInvalidGraphic},
        {"100000 x 100000", [](Fixture& f) { f.width = f.height = 100000; }, kTooLarge},
        {"widest", [](Fixture& f) { f.width = INT_MAX; }, kTooLarge},
        {"lowest, top-down", [](Fixture& f) { f.height = INT_MIN; }, kTooLarge},
        {"widest and lowest", [](Fixture& f) { f.width = INT_MAX; f.height = INT_MIN; }, kTooLarge},
        {"largest OS/2", [](Fixture& f) { f.infoSize = 12; f.width = f.height = 0xFFFF; }, kTooLarge},
        // The header is judged before the masks and the table are read.
        {"unknown depth, cut after the header",
         [](Fixture& f) { f.bitCount = 2; f.pixels.clear(); f.pixelOffset = 0; }, kInvalidGraphic},
        // 400 million pixels: within 1 GiB at 8 bits, beyond it at 24.
        {"too large at 24 bits, cut after the header",
         [](Fixture& f) { f.bitCount = 8; f.width = f.height = 20000; f.pixels.clear(); }, kTooLarge},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        k.change(f);
        EXPECT_EQ(FailureOf(f.Build()), k.expected);
    }

    for (const Bytes& start : {Bytes{'B', 'A'}, Bytes{'M', 'B'}, Bytes{'b', 'm'}, Bytes{0xFF, 0xD8}}) {
        Bytes file = Rgb24(40).Build();
        file[0] = start[0];
        file[1] = start[1];
        EXPECT_EQ(FailureOf(file), kInvalidGraphic) << file[0] << file[1];
    }
    // A file shorter than its header is a read error whatever it begins with.
    EXPECT_EQ(FailureOf({0xFF, 0xD8, 0xFF, 0xE0}), kReadFailure);
}

TEST(BmpReader, LimitCountsThePictureAt24Bits)
{
    // 16384 pixels make 48 KiB a row at 24 bits: 21845 rows fit in 1 GiB.
    Fixture f;
    f.bitCount = 1;
    f.width = 16384;
    f.height = 21845;
    f.palette = Table({0x000000, 0xFFFFFF});
    EXPECT_EQ(Read(f.Build()).Height(), 21845);
    f.height = 21846;
    EXPECT_EQ(FailureOf(f.Build()), kTooLarge);
}

TEST(BmpReader, EmptyPictures)
{
    const TBitmap none = ReadBmp(nullptr, 0);
    EXPECT_TRUE(none.Empty());

    struct Case { int width; int height; };
    for (const Case& c : {Case{0, 5}, Case{5, 0}, Case{0, 0}, Case{0, INT_MIN}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Fixture f = Palette8(40);
        f.width = c.width;
        f.height = c.height;
        const TBitmap bitmap = Read(f.Build());
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
        // Even empty, the colour table must be whole.
        Bytes cut = f.Build();
        cut.resize(f.PixelsOffset() - 1);
        EXPECT_EQ(FailureOf(cut), kReadFailure);
    }
}

// Each byte of some small files set to a few values, and each file cut at
// every length: the reader either reads a picture or throws one of its own
// exceptions. Run under the address sanitizer this shows that no input
// makes it read or write outside its buffers.
TEST(BmpReader, SurvivesDamagedFiles)
{
    Fixture bitfields;
    bitfields.width = 3;
    bitfields.height = 2;
    bitfields.bitCount = 16;
    bitfields.compression = kBitfields;
    bitfields.masks = {0xF000, 0x0F00, 0x00F0};
    bitfields.pixels = Bytes(16, 0x5A);
    Fixture v5 = bitfields;
    v5.infoSize = 124;
    v5.bitCount = 32;
    v5.pixels = Bytes(24, 0xA5);
    Fixture core = Palette8(12);
    core.bitCount = 1;
    core.palette = Table({0x123456, 0x654321}, 3);
    const std::vector<Fixture> fixtures = {
        RunLength(8, 4, 3, {0x03, 0x01, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x02, 0x01, 0x01,
                            0x02, 0x04, 0x00, 0x00, 0x00, 0x01}),
        RunLength(4, 5, 3, {0x05, 0x12, 0x00, 0x00, 0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x02,
                            0x01, 0x01, 0x02, 0x34, 0x00, 0x01}),
        bitfields, v5, core, Palette8(40), Rgb24(56),
    };
    const std::uint8_t values[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF};
    for (const Fixture& f : fixtures) {
        const Bytes file = f.Build();
        auto attempt = [](const Bytes& damaged) {
            try {
                const TBitmap bitmap = Read(damaged);
                // Convert only what a damaged width or height leaves small.
                if (std::int64_t(bitmap.Width()) * bitmap.Height() <= 4096)
                    Colours(bitmap);
            } catch (const Exception&) {
            }
        };
        for (std::size_t i = 0; i < file.size(); ++i) {
            for (std::uint8_t v : values) {
                Bytes damaged = file;
                damaged[i] = v;
                attempt(damaged);
            }
        }
        for (std::size_t size = 0; size <= file.size(); ++size)
            attempt(samples::Truncated(file, size));
    }
}

TEST(BmpReader, LoadsAFile)
{
    const samples::ScratchFolder scratch("bmp");
    const std::string name = scratch.Write("picture.bmp", Palette8(40).Build());
    EXPECT_EQ(Colours(LoadBmpFile(name)), EntriesOf(kIndices));
    std::remove(name.c_str());

    try {
        LoadBmpFile(name);
        ADD_FAILURE() << "a missing file loaded";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "ファイル " + name + " は開けません");
    }
}

} // namespace
} // namespace porumeka
