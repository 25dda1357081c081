/*
 * Builds small BMP files in memory, field by field, and gathers them as named samples, damaged
 * ones among them. Uncompressed, Bitfields and RunLength fill in a BmpFile, a caller may then
 * change single fields, and Build turns the description into bytes. Field values go out as given,
 * so a description may contradict itself on purpose. The order in which Build appends its parts is
 * the file's layout, and the offsets asked of a BmpFile must follow that order.
 */
#include "testing/Samples.h"

#include <string>
#include <utility>

namespace porumeka::samples {

std::size_t BmpFile::PaletteOffset() const
{
    // Headers below 52 bytes have no room for masks, so Build puts them between header and colour
    // table, four bytes a mask: three masks move the table 12 bytes on. The 12-byte header gets no
    // masks at all. This test must stay in step with the branches in Build.
    const bool masksAfter = infoSize != 12 && infoSize < 52;
    return MasksOffset() + (masksAfter ? masks.size() * 4 : 0);
}

Bytes BmpFile::Build() const
{
    Bytes b = {'B', 'M'};
    // The size field counts the real layout even when pixelOffset overrides the offset field
    // below.
    Put32(b, std::uint32_t(PixelsOffset() + pixels.size()));
    Put32(b, 0);
    // An override of 0 is still an override: the test is whether pixelOffset holds a value, not
    // whether that value is zero.
    Put32(b, pixelOffset ? *pixelOffset : std::uint32_t(PixelsOffset()));
    Put32(b, infoSize);
    if (infoSize == 12) {
        // The 12-byte header stores its sizes in 16 bits, so larger or negative values would wrap
        // here.
        Put16(b, std::uint16_t(width));
        Put16(b, std::uint16_t(height));
        Put16(b, planes);
        Put16(b, bitCount);
    } else {
        Put32(b, std::uint32_t(width));
        // A negative height keeps its two's complement form, so -5 is written as 0xFFFFFFFB.
        Put32(b, std::uint32_t(height));
        Put16(b, planes);
        Put16(b, bitCount);
        Put32(b, compression);
        Put32(b, std::uint32_t(pixels.size()));
        Put32(b, 2835); // 72 dots per inch, both ways
        Put32(b, 2835);
        Put32(b, coloursUsed);
        Put32(b, 0);
        // From 52 bytes on the masks are header fields with a fixed place, so three values are
        // written whatever the vector holds: missing ones become 0 and a fourth is dropped.
        if (infoSize >= 52)
            for (int i = 0; i < 3; ++i)
                Put32(b, i < int(masks.size()) ? masks[std::size_t(i)] : 0);
        // The larger headers' other fields (alpha mask, colour space, end
        // points, gamma, profile) mean nothing to the reader.
        const std::uint32_t written = infoSize <= kLargestWrittenHeader ? infoSize : kLargestHeader;
        // Pads to the end of the header. With infoSize 124 the buffer holds 14 + 52 = 66 bytes
        // here and grows to 138; with 40 it already holds 54 and nothing is added.
        while (b.size() < 14 + std::size_t(written))
            b.push_back(unusedFill);
        if (infoSize < 52)
            for (std::uint32_t m : masks)
                Put32(b, m);
    }
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), gap.begin(), gap.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Colours are 0xRRGGBB and are stored blue first: 0x112233 becomes 33 22 11, followed by the
// reserved byte when entries are four bytes long.
Bytes BmpColourTable(const std::vector<std::uint32_t>& colours, int entrySize, std::uint8_t reserved)
{
    Bytes b;
    for (std::uint32_t c : colours) {
        b.push_back(std::uint8_t(c));
        b.push_back(std::uint8_t(c >> 8));
        b.push_back(std::uint8_t(c >> 16));
        if (entrySize == 4)
            b.push_back(reserved);
    }
    return b;
}

// Red counts down from 0xFF, so up to 256 entries all differ and a wrong index shows as a wrong
// colour. Entry 1 is 0xFE8530.
Bytes BmpPalette(int count, int entrySize)
{
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(std::uint32_t(std::uint8_t(0xFF - i)) << 16 | std::uint32_t(std::uint8_t(0x80 ^ (i * 5))) << 8 |
                          std::uint8_t(i * 37 + 11));
    return BmpColourTable(colours, entrySize);
}

Bytes BmpRows(int width, int height, int bitCount)
{
    // Rows are padded to a multiple of four bytes: 7 pixels of 24 bits are 168 bits, or 21 bytes,
    // and take 24. The padding gets the pattern too. A zero width gives an empty buffer, so the
    // division by stride below isn't reached. The height must not be negative, as it would become
    // a huge size.
    const std::size_t stride = (std::size_t(width) * std::size_t(bitCount) + 31) / 32 * 4;
    Bytes b(stride * std::size_t(height));
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = std::uint8_t(i * 29 + i / stride * 7);
    return b;
}

namespace {

BmpFile Uncompressed(std::uint32_t infoSize, int bitCount, int width = 7, int height = 5)
{
    BmpFile f;
    f.infoSize = infoSize;
    f.width = width;
    f.height = height;
    f.bitCount = std::uint16_t(bitCount);
    // Up to 8 bits the pixels are indices and get a full table; entries are three bytes after the
    // 12-byte header and four after the others.
    if (bitCount <= 8)
        f.palette = BmpPalette(1 << bitCount, infoSize == 12 ? 3 : 4);
    f.pixels = BmpRows(width, height, bitCount);
    return f;
}

BmpFile Bitfields(std::uint32_t infoSize, int bitCount, std::vector<std::uint32_t> masks)
{
    BmpFile f = Uncompressed(infoSize, bitCount);
    f.compression = kBiBitfields;
    f.masks = std::move(masks);
    return f;
}

// Takes the run-length codes as they are. No row size is computed from the height, so it may be
// negative here.
BmpFile RunLength(int bitCount, int width, int height, Bytes data)
{
    BmpFile f;
    f.width = width;
    f.height = height;
    f.bitCount = std::uint16_t(bitCount);
    f.compression = bitCount == 8 ? kBiRle8 : kBiRle4;
    f.palette = BmpPalette(1 << bitCount);
    f.pixels = std::move(data);
    return f;
}

} // namespace

std::vector<Sample> BmpSamples()
{
    std::vector<Sample> s;
    for (int bits : {1, 4, 8, 24})
        s.push_back({"os2-" + std::to_string(bits) + "bit", Uncompressed(12, bits).Build()});
    for (int bits : {1, 4, 8, 16, 24, 32})
        s.push_back({"win-" + std::to_string(bits) + "bit", Uncompressed(40, bits).Build()});
    for (std::uint32_t size : {56u, 108u, 124u})
        s.push_back({"v" + std::to_string(size) + "-24bit", Uncompressed(size, 24, 5, 3).Build()});

    // The pixels still come from the full byte pattern, so indices lie past the six entries: the
    // second byte of the first row is 29.
    BmpFile partial = Uncompressed(40, 8);
    partial.coloursUsed = 6;
    partial.palette = BmpPalette(6);
    s.push_back({"win-8bit-6-colours", partial.Build()});
    BmpFile tooMany = Uncompressed(40, 4);
    tooMany.coloursUsed = 300; // more than the depth has: the full table
    s.push_back({"win-4bit-colour-count-too-large", tooMany.Build()});

    s.push_back({"bitfields-16bit-565", Bitfields(40, 16, {0xF800, 0x07E0, 0x001F}).Build()});
    s.push_back({"bitfields-16bit-444", Bitfields(40, 16, {0x0F00, 0x00F0, 0x000F}).Build()});
    s.push_back({"bitfields-32bit-888", Bitfields(40, 32, {0xFF0000, 0x00FF00, 0x0000FF}).Build()});
    // Ten bits a channel, with the top two bits in no mask.
    s.push_back({"bitfields-32bit-10bit", Bitfields(40, 32, {0x3FF00000, 0x000FFC00, 0x000003FF}).Build()});
    // Red and green masks each have two separate groups of four bits, and blue has no bits.
    s.push_back({"bitfields-32bit-gaps", Bitfields(40, 32, {0xF00F0000, 0x0000F0F0, 0}).Build()});
    s.push_back({"v56-bitfields-16bit", Bitfields(56, 16, {0x7C00, 0x03E0, 0x001F}).Build()});
    s.push_back({"v124-bitfields-32bit", Bitfields(124, 32, {0x000000FF, 0x0000FF00, 0x00FF0000}).Build()});
    BmpFile v5rgb = Uncompressed(124, 16);
    v5rgb.masks = {0xF800, 0x07E0, 0x001F}; // ignored without BI_BITFIELDS
    s.push_back({"v124-16bit-masks-unused", v5rgb.Build()});

    for (int bits : {8, 24}) {
        BmpFile topDown = Uncompressed(40, bits);
        // Negated after BmpRows has sized the pixels, since that needs a positive height.
        topDown.height = -topDown.height;
        s.push_back({"win-" + std::to_string(bits) + "bit-top-down", topDown.Build()});
    }
    BmpFile zeroOffset = Uncompressed(40, 4);
    zeroOffset.pixelOffset = 0;
    s.push_back({"win-4bit-offset-0", zeroOffset.Build()});
    BmpFile intoTable = Uncompressed(40, 8);
    // 64 bytes is 16 entries into the 256-entry table, so table bytes would be read as pixels.
    intoTable.pixelOffset = std::uint32_t(intoTable.PaletteOffset() + 64);
    s.push_back({"win-8bit-offset-inside-table", intoTable.Build()});
    // The gap counted in the image size, as some writers do.
    BmpFile gap = Uncompressed(40, 24);
    gap.pixelOffset = std::uint32_t(gap.PixelsOffset() + 10);
    // The ten filler bytes go into pixels and not into the gap member, so Build's image size
    // becomes 10 + 5 * 24 = 130.
    gap.pixels.insert(gap.pixels.begin(), 10, 0xEE);
    s.push_back({"win-24bit-gap-before-pixels", gap.Build()});

    // Run-length data: an encoded run, absolute runs of odd and even length,
    // a delta, line ends and the bitmap end.
    s.push_back({"rle8", RunLength(8, 9, 4,
                                   {0x03, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x02, 0x07, 0x00, 0x00,
                                    0x00, 0x04, 0x09, 0x08, 0x07, 0x06, 0x00, 0x02, 0x02, 0x01, 0x02, 0x0A,
                                    0x00, 0x00, 0x09, 0x01, 0x00, 0x01})
                             .Build()});
    // One byte holds two pixels: 05 12 is the run 1 2 1 2 1, and 00 03 34 50 is the three literal
    // pixels 3 4 5, whose two bytes need no padding.
    s.push_back({"rle4", RunLength(4, 9, 4,
                                   {0x05, 0x12, 0x00, 0x03, 0x34, 0x50, 0x00, 0x00, 0x00, 0x04, 0x67, 0x89,
                                    0x00, 0x02, 0x03, 0x01, 0x04, 0xAB, 0x00, 0x00, 0x09, 0xCD, 0x00, 0x01})
                             .Build()});
    // BMP doesn't allow compression with a top-down height. The data also ends the bitmap halfway
    // through the second of three rows.
    BmpFile rleTopDown = RunLength(8, 4, -3, {0x04, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01});
    s.push_back({"rle8-top-down", rleTopDown.Build()});
    // Damaged run-length data: runs past the right edge, deltas past the
    // last row, an absolute run longer than the data, no bitmap end.
    s.push_back({"rle8-overruns", RunLength(8, 4, 3,
                                            {0xFF, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x10, 0x01, 0x02,
                                             0x00, 0x02, 0x00, 0xFF, 0x00, 0xFF, 0x01})
                                      .Build()});
    // A run of nine in a row of three, then a literal run of 254 pixels with data for two.
    s.push_back({"rle4-overruns", RunLength(4, 3, 2, {0x09, 0x12, 0x00, 0x00, 0x00, 0xFE, 0x12}).Build()});

    s.push_back({"empty-file", {}});
    BmpFile zeroWidth = Uncompressed(40, 8);
    zeroWidth.width = 0;
    // The helper made pixels for a width of 7; clearing them also makes the image size field 0.
    zeroWidth.pixels.clear();
    s.push_back({"win-8bit-zero-width", zeroWidth.Build()});
    s.push_back({"win-24bit-pixels-cut", Truncated(Uncompressed(40, 24).Build(), 70)});
    s.push_back({"win-8bit-table-cut", Truncated(Uncompressed(40, 8).Build(), 200)});
    return s;
}

} // namespace porumeka::samples
