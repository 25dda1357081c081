/*
 * Checks what a TImage's canvas leaves in its picture, pixel by pixel: a rectangle copied from
 * another bitmap, a filled rectangle, or nothing drawn at all. Expected pixels are worked out from
 * the source or are white, the blank's colour. The copy test also checks when the picture shares
 * the source's pixels, and that a later write to the source doesn't reach the image.
 */
#include "platform/components/Controls.h"
#include "platform/pictures/Bitmap.h"
#include "platform/pictures/Canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace porumeka {
namespace {

// Gives neighbouring bytes different values, so a copy shifted by a pixel or a row shows up: byte
// x of row y is 37x + 101y + 5 modulo 256, hence 5, 42, 79 along the first row. The palette
// entries differ from one another as well.
TBitmap Patterned(int width, int height, TPixelFormat format)
{
    TBitmap b(width, height, format);
    std::vector<TRGBQuad> palette(b.Palette().size());
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 13), 0};
    b.SetPalette(palette);
    for (int y = 0; y < height; ++y)
        for (std::size_t x = 0; x < b.RowBytes(); ++x)
            b.ScanLine(y)[x] = std::uint8_t(x * 37 + std::size_t(y) * 101 + 5);
    return b;
}

TEST(Image, CopyRectOntoTheBlankCanvasGivesTheSourcesPixelsOverWhite)
{
    // Every pixel of the image's 6 x 4 blank is the source's pixel that the
    // copy takes there, or white. Only a whole 24-bit source copied onto the
    // whole blank is shared rather than copied.
    struct Case { int width, height; TPixelFormat format; TRect dest, source; bool shared; };
    const TRect whole = Rect(0, 0, 6, 4);
    // In order: a whole copy, one needing conversion to 24 bits, one running a pixel over the
    // right and bottom edges, a part of the source, a source larger than the blank, and one
    // smaller, which leaves white beyond its 4 x 3 pixels.
    const Case cases[] = {
        {6, 4, TPixelFormat::pf24bit, whole, whole, true},
        {6, 4, TPixelFormat::pf8bit, whole, whole, false},
        {6, 4, TPixelFormat::pf24bit, Rect(1, 1, 7, 5), whole, false},
        {6, 4, TPixelFormat::pf24bit, Rect(0, 0, 4, 3), Rect(2, 1, 6, 4), false},
        {8, 5, TPixelFormat::pf24bit, whole, whole, false},
        {4, 3, TPixelFormat::pf24bit, whole, whole, false},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                                 std::to_string(BitsPerPixel(c.format)) + " onto " + std::to_string(c.dest.Left) +
                                 "," + std::to_string(c.dest.Top);
        TBitmap source = Patterned(c.width, c.height, c.format);
        // The expected pixels come from a converted copy; source keeps its own format, which the
        // 8-bit case is there to test.
        TBitmap source24 = source;
        source24.ConvertTo24();
        TImage image(nullptr);
        image.SetBounds(0, 0, 6, 4);
        const TCanvas from([&]() -> TBitmap& { return source; }, {});
        image.Canvas().CopyRect(c.dest, from, c.source);
        const TBitmap& picture = image.Picture();
        ASSERT_EQ(picture.Width(), 6) << name;
        ASSERT_EQ(picture.Height(), 4) << name;
        EXPECT_EQ(picture.SharesPixelsWith(source), c.shared) << name;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                // The source pixel that belongs at x, y. With the destination at 1,1 and the
                // source from 0,0, pixel 3,2 comes from 2,1.
                const int sx = x - c.dest.Left + c.source.Left, sy = y - c.dest.Top + c.source.Top;
                // Right and Bottom are exclusive. The source's own size counts too, since a copy
                // asked for 6 x 4 from a 4 x 3 source has nothing to give beyond it.
                const bool copied = x >= c.dest.Left && y >= c.dest.Top && x < c.dest.Right && y < c.dest.Bottom &&
                                    sx < c.width && sy < c.height;
                const std::uint8_t white[3] = {255, 255, 255};
                const std::uint8_t* want = copied ? source24.ScanLine(sy) + 3 * sx : white;
                EXPECT_EQ(std::memcmp(picture.ScanLine(y) + 3 * x, want, 3), 0)
                    << "pixel " << x << "," << y << " of " << name;
            }
        // Shared pixels part at the first write: the image keeps its own.
        const std::uint8_t before = picture.ScanLine(0)[0];
        // Flips the bits of the source's first byte, from 5 to 250 in the shared case, so a
        // picture still tied to the source would show the change.
        source.ScanLine(0)[0] ^= 0xFF;
        EXPECT_EQ(image.Picture().ScanLine(0)[0], before) << name;
    }
}

TEST(Image, TheBlankCanvasIsWhiteWhenReadAndWhenDrawnOn)
{
    TImage read(nullptr), drawn(nullptr);
    read.SetBounds(0, 0, 5, 3);
    drawn.SetBounds(0, 0, 5, 3);
    // The result is dropped on purpose: asking for the canvas must be enough to give the image its
    // white picture.
    read.Canvas();
    drawn.Canvas().FillRect(Rect(1, 1, 2, 2), 1, 2, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t* r = read.Picture().ScanLine(y) + 3 * x;
            const std::uint8_t* d = drawn.Picture().ScanLine(y) + 3 * x;
            EXPECT_TRUE(r[0] == 255 && r[1] == 255 && r[2] == 255) << x << "," << y;
            // The rectangle from 1,1 to 2,2 covers just this pixel. The fill names red 1, green 2,
            // blue 3, and a 24-bit row stores blue first, hence 3, 2, 1.
            if (x == 1 && y == 1)
                EXPECT_TRUE(d[0] == 3 && d[1] == 2 && d[2] == 1);
            else
                EXPECT_TRUE(d[0] == 255 && d[1] == 255 && d[2] == 255) << x << "," << y;
        }
}

} // namespace
} // namespace porumeka
