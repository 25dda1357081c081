/*
 * Checks how TBitmap lays out its rows, shares and converts its pixels, refuses sizes that are too
 * large, and holds a part of a larger picture. Expected bytes are either written out by hand or
 * reached by a second route, such as converting the whole picture and comparing the part's place
 * in it. Patterned makes the pictures for the part tests, so that a pixel taken from the wrong
 * place shows as a different byte. A part keeps its picture's coordinates when it is converted,
 * cut again or drawn.
 */
#include "platform/pictures/Bitmap.h"
#include "platform/pictures/Canvas.h"
#include "platform/system/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace porumeka {
namespace {

TEST(Bitmap, RowsStartOnFourByteBoundaries)
{
    struct Case { int width; TPixelFormat format; std::size_t stride; };
    // Each stride is the row's bits rounded up to 4 bytes: 33 pixels at 1 bit take 5 bytes, so 8,
    // while 3 pixels at 32 bits take 12 and need no padding.
    const Case cases[] = {
        {1, TPixelFormat::pf1bit, 4},   {33, TPixelFormat::pf1bit, 8},
        {9, TPixelFormat::pf4bit, 8},   {5, TPixelFormat::pf8bit, 8},
        {3, TPixelFormat::pf16bit, 8},  {1, TPixelFormat::pf24bit, 4},
        {5, TPixelFormat::pf24bit, 16}, {3, TPixelFormat::pf32bit, 12},
    };
    for (const Case& c : cases) {
        TBitmap b(c.width, 2, c.format);
        EXPECT_EQ(b.RowBytes(), c.stride) << c.width << " px at " << BitsPerPixel(c.format);
        EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), std::ptrdiff_t(c.stride));
    }
}

TEST(Bitmap, CopiesSharePixelsUntilOneIsWritten)
{
    TBitmap a(4, 4, TPixelFormat::pf24bit);
    TBitmap b = a;
    EXPECT_TRUE(a.SharesPixelsWith(b));
    // Asking a non-const bitmap for a row is what must part the two, since a write through the
    // bare pointer can't be noticed afterwards.
    b.ScanLine(0)[0] = 7;
    EXPECT_FALSE(a.SharesPixelsWith(b));
    EXPECT_EQ(a.ScanLine(0)[0], 0);
    EXPECT_EQ(b.ScanLine(0)[0], 7);
}

TEST(Bitmap, ConvertTo24KeepsEveryPixelsColour)
{
    TBitmap pal(3, 1, TPixelFormat::pf4bit);
    std::vector<TRGBQuad> entries(16);
    entries[1] = {10, 20, 30, 0};
    entries[2] = {40, 50, 60, 0};
    pal.SetPalette(entries);
    // The high four bits are the left pixel: 0x12 is entry 1, then entry 2. Of 0xF0 only the 15
    // counts in a picture 3 wide, and that entry was left black.
    pal.ScanLine(0)[0] = 0x12;
    pal.ScanLine(0)[1] = 0xF0;
    pal.ConvertTo24();
    ASSERT_EQ(pal.PixelFormat(), TPixelFormat::pf24bit);
    const std::uint8_t* p = pal.ScanLine(0);
    EXPECT_EQ(std::vector<int>(p, p + 9), (std::vector<int>{10, 20, 30, 40, 50, 60, 0, 0, 0}));

    // 5-5-5 full scale widens to 255, half scale by bit replication.
    TBitmap hi(2, 1, TPixelFormat::pf15bit);
    hi.ScanLine(0)[0] = 0xFF;
    hi.ScanLine(0)[1] = 0x7F; // white
    // The low byte comes first, so these two make 0x4210, 16 in each five-bit channel, which
    // replication widens to (16 << 3) | (16 >> 2) = 132.
    hi.ScanLine(0)[2] = 0x10;
    hi.ScanLine(0)[3] = 0x42; // 10000 in every channel
    hi.ConvertTo24();
    const std::uint8_t* q = hi.ScanLine(0);
    EXPECT_EQ(std::vector<int>(q, q + 6), (std::vector<int>{255, 255, 255, 132, 132, 132}));
}

TEST(Bitmap, RefusesPicturesPastTheLimit)
{
    EXPECT_THROW(CheckPictureSize(20000, 20000), EOutOfMemory);
    // This product lies just under 2^64; multiplied further by the bytes of a pixel it would wrap
    // around and could look small.
    EXPECT_THROW(CheckPictureSize(0xFFFFFFFFull, 0xFFFFFFFFull), EOutOfMemory);
    EXPECT_NO_THROW(CheckPictureSize(8000, 6000));
    // At 1 bit a pixel this needs only some 113 million bytes, yet its 900 million pixels are
    // refused.
    EXPECT_THROW(TBitmap(30000, 30000, TPixelFormat::pf1bit), EOutOfMemory);
}

TEST(Bitmap, PartsOfPicturesPastTheLimitAreBoundedByTheirPixels)
{
    EXPECT_NO_THROW(CheckPartPictureSize(30000, 20000));
    // Exactly 2^30 pixels still pass; one more row of 32768 doesn't.
    EXPECT_NO_THROW(CheckPartPictureSize(32768, 32768));
    EXPECT_THROW(CheckPartPictureSize(32768, 32769), EOutOfMemory);
    EXPECT_THROW(CheckPartPictureSize(0x80000000ull, 1), EOutOfMemory);
    EXPECT_NO_THROW(CheckPartPictureSize(0, 0x7FFFFFFF));
    // The picture's 600 million pixels are more than the 400 million refused above for a whole
    // one, but only 554 x 553 of them are held.
    const TBitmap part(30000, 20000, Rect(14723, 9723, 15277, 10276), TPixelFormat::pf24bit);
    EXPECT_EQ(part.Width(), 554);
    EXPECT_EQ(part.Height(), 553);
    EXPECT_EQ(part.PictureWidth(), 30000);
    EXPECT_EQ(part.PictureHeight(), 20000);
    EXPECT_FALSE(part.IsWhole());
    EXPECT_THROW(TBitmap(20, 10, Rect(5, 5, 21, 6), TPixelFormat::pf24bit), EInvalidGraphic);
}

// A picture of `format` whose every pixel differs from its neighbours.
TBitmap Patterned(int width, int height, TPixelFormat format)
{
    TBitmap b(width, height, format);
    std::vector<TRGBQuad> palette(b.Palette().size());
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 13), 0};
    b.SetPalette(palette);
    // The padding is filled too. As 37 is odd, no byte value comes twice within the first 256
    // bytes of a row.
    for (int y = 0; y < height; ++y)
        for (std::size_t x = 0; x < b.RowBytes(); ++x)
            b.ScanLine(y)[x] = std::uint8_t(x * 37 + std::size_t(y) * 101 + 5);
    return b;
}

TEST(Bitmap, APartHoldsThePicturesPixelsAtTheirPlace)
{
    const TPixelFormat formats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                    TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit};
    // Left edges 3 and 7 fall inside a byte at 1 and 4 bits a pixel, so those pixels must be
    // shifted. The others are the whole picture and an empty part, whose row loops don't run.
    const TRect parts[] = {Rect(3, 2, 10, 6), Rect(0, 0, 13, 7), Rect(7, 6, 13, 7), Rect(5, 3, 5, 3)};
    for (TPixelFormat format : formats)
        for (const TRect& r : parts) {
            const TBitmap whole = Patterned(13, 7, format);
            TBitmap part = whole.Part(r);
            EXPECT_EQ(part.PixelFormat(), format);
            EXPECT_EQ(part.PictureWidth(), 13);
            EXPECT_EQ(part.PartLeft(), r.Left);
            EXPECT_EQ(part.Width(), r.Width());
            TBitmap wide = whole;
            wide.ConvertTo24();
            part.ConvertTo24();
            EXPECT_EQ(part.PartTop(), r.Top) << "kept through the conversion";
            for (int y = 0; y < part.Height(); ++y)
                EXPECT_EQ(std::memcmp(part.ScanLine(y), wide.ScanLine(r.Top + y) + 3 * r.Left, 3 * std::size_t(part.Width())), 0)
                    << BitsPerPixel(format) << " bits, row " << y << " of part at " << r.Left << "," << r.Top;
            // A part of a part is a part of the picture.
            if (r.Width() > 2 && r.Height() > 1) {
                // The inner rectangle is given in the picture's coordinates, not the outer part's:
                // within (3, 2, 10, 6) it is (4, 3, 9, 6), and PartLeft is then 4.
                const TRect inner = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom);
                const TBitmap twice = whole.Part(r).Part(inner);
                TBitmap once = whole.Part(inner);
                EXPECT_EQ(twice.PartLeft(), inner.Left);
                // Compared unconverted and over the full stride, so the unused bits at the end of
                // each row have to agree as well.
                for (int y = 0; y < once.Height(); ++y)
                    EXPECT_EQ(std::memcmp(twice.ScanLine(y), once.ScanLine(y), once.RowBytes()), 0);
            }
        }
    EXPECT_THROW(Patterned(13, 7, TPixelFormat::pf24bit).Part(Rect(3, 2, 14, 6)), EInvalidGraphic);
}

TEST(Bitmap, APartDrawsWhereItStandsInItsPicture)
{
    // The whole picture drawn, then every pixel whose source lies outside
    // the part put back to white: that is what the part draws.
    const TBitmap whole = Patterned(20, 10, TPixelFormat::pf24bit);
    const TRect r = Rect(5, 2, 15, 8);
    const TBitmap part = whole.Part(r);
    struct Case { TRect dest; };
    // The first three are 20 x 10, the picture's own size, and go through Draw; the rest are
    // stretched or shrunk. Negative corners and far edges also test clipping at the 16 x 12
    // canvas.
    const Case cases[] = {{Rect(-4, -1, 16, 9)}, {Rect(3, 2, 23, 12)}, {Rect(-9, -5, 11, 5)},
                          {Rect(0, 0, 40, 20)},  {Rect(1, 1, 7, 5)},   {Rect(-10, 0, 30, 9)}};
    for (const Case& c : cases) {
        TBitmap fromWhole(16, 12, TPixelFormat::pf24bit), fromPart(16, 12, TPixelFormat::pf24bit);
        fromWhole.Fill24(255, 255, 255);
        fromPart.Fill24(255, 255, 255);
        TCanvas a([&]() -> TBitmap& { return fromWhole; }, {}), b([&]() -> TBitmap& { return fromPart; }, {});
        const bool natural = c.dest.Width() == 20 && c.dest.Height() == 10;
        if (natural) {
            a.Draw(c.dest.Left, c.dest.Top, whole);
            b.Draw(c.dest.Left, c.dest.Top, part);
        } else {
            a.StretchDraw(c.dest, whole);
            b.StretchDraw(c.dest, part);
        }
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                // The source column under x, rounded down: for the destination (1, 1, 7, 5), x = 3
                // gives 2 * 20 / 6 = 6, inside the part, and x = 6 gives 16, outside it.
                const int sx = (x - c.dest.Left) * 20 / c.dest.Width();
                const int sy = (y - c.dest.Top) * 10 / c.dest.Height();
                const bool inPart = x >= c.dest.Left && y >= c.dest.Top && sx >= r.Left && sx < r.Right &&
                                    sy >= r.Top && sy < r.Bottom;
                const std::uint8_t* want = inPart ? fromWhole.ScanLine(y) + 3 * x : nullptr;
                const std::uint8_t white[3] = {255, 255, 255};
                EXPECT_EQ(std::memcmp(fromPart.ScanLine(y) + 3 * x, want ? want : white, 3), 0)
                    << "pixel " << x << "," << y << " drawn into " << c.dest.Left << "," << c.dest.Top << " "
                    << c.dest.Width() << "x" << c.dest.Height();
            }
    }
}

} // namespace
} // namespace porumeka
