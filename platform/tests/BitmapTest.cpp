/*
 * Checks the bitmap's memory layout, the sharing of pixels between copies, the conversion to 24
 * bits and the size limit. Pixels are written and read as raw bytes through ScanLine, so the
 * expected values also fix the order of bits and bytes within a row.
 */
#include "platform/Bitmap.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

namespace porumeka {
namespace {

TEST(Bitmap, RowsStartOnFourByteBoundaries)
{
    struct Case { int width; TPixelFormat format; std::size_t stride; };
    // Strides are the row's bits rounded up to whole bytes, then to a multiple of four: 33 pixels
    // of 1 bit take 5 bytes, so 8; 5 pixels of 24 bits take 15, so 16.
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
    // ScanLine gives a plain pointer, so b must part from a within this call, before the 7 is
    // stored.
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
    // The high half of a byte is the left pixel: 0x12 picks entries 1 and 2. The F of the next
    // byte picks entry 15, left at zero, and its low half lies past the width of 3.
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
    // Low byte first, this is 0x4210, 16 in each channel: 16 << 3 | 16 >> 2 gives 132.
    hi.ScanLine(0)[2] = 0x10;
    hi.ScanLine(0)[3] = 0x42; // 10000 in every channel
    hi.ConvertTo24();
    const std::uint8_t* q = hi.ScanLine(0);
    EXPECT_EQ(std::vector<int>(q, q + 6), (std::vector<int>{255, 255, 255, 132, 132, 132}));
}

TEST(Bitmap, RefusesPicturesPastTheLimit)
{
    EXPECT_THROW(CheckPictureSize(20000, 20000), EOutOfMemory);
    EXPECT_THROW(CheckPictureSize(0xFFFFFFFFull, 0xFFFFFFFFull), EOutOfMemory);
    EXPECT_NO_THROW(CheckPictureSize(8000, 6000));
    // The limit counts the 24-bit form: at 1 bit these pixels need only some 113 MB, but 2.7 GB
    // once converted.
    EXPECT_THROW(TBitmap(30000, 30000, TPixelFormat::pf1bit), EOutOfMemory);
}

} // namespace
} // namespace porumeka
