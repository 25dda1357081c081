// The colour stage on ICC profiles as they come: lcms2 parses the bytes as a
// file's embedded profile; every input either converts or leaves the rows
// as they are, never fails. A row of 24-bit pixels and a palette picture
// go through TColourSink with the profile; each pixel of the palette
// picture must be what the 24-bit row gives its palette entry's colour.
#include "fuzz/FuzzChecks.h"

#include "platform/pictures/ColourProfile.h"
#include "platform/pictures/RowSink.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace porumeka;
    constexpr int kWidth = 256;
    TRowLayout layout;
    layout.Width = kWidth;
    layout.Height = 1;
    layout.IccProfile.assign(data, data + size);
    // Every gray level, and colours between.
    std::vector<std::uint8_t> colours(3 * kWidth);
    for (int x = 0; x < kWidth; ++x) {
        colours[std::size_t(3 * x)] = std::uint8_t(x);
        colours[std::size_t(3 * x + 1)] = std::uint8_t(x % 2 ? x : 255 - x);
        colours[std::size_t(3 * x + 2)] = std::uint8_t(x * 7);
    }

    TBitmapSink rows;
    TColourSink colour(rows);
    colour.Start(layout);
    std::uint8_t* row = colour.RowBuffer(0);
    std::memcpy(row, colours.data(), colours.size());
    colour.PutRows(0, 1, &row);
    colour.Finish();
    fuzz::CheckLayout(rows.Bitmap());

    layout.Format = TPixelFormat::pf8bit;
    for (int x = 0; x < kWidth; ++x)
        layout.Palette.push_back({colours[std::size_t(3 * x)], colours[std::size_t(3 * x + 1)],
                                  colours[std::size_t(3 * x + 2)], 0});
    TBitmapSink indexed;
    TColourSink palette(indexed);
    palette.Start(layout);
    row = palette.RowBuffer(0);
    for (int x = 0; x < kWidth; ++x)
        row[x] = std::uint8_t(x);
    palette.PutRows(0, 1, &row);
    palette.Finish();
    const TBitmap& p = indexed.Bitmap();
    if (p.PixelFormat() != TPixelFormat::pf8bit || p.Palette().size() < std::size_t(kWidth))
        fuzz::Fail("the palette picture lost its palette");
    for (int x = 0; x < kWidth; ++x) {
        const TRGBQuad& q = p.Palette()[std::size_t(p.ScanLine(0)[x])];
        const std::uint8_t* c = rows.Bitmap().ScanLine(0) + 3 * x;
        if (q.rgbBlue != c[0] || q.rgbGreen != c[1] || q.rgbRed != c[2])
            fuzz::Fail("a palette entry converted otherwise than its colour in a row");
    }
    return 0;
}
