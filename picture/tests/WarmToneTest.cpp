/*
 * Checks the warm tone against fixed results, first through single pixels and then through a small
 * bitmap. Toned turns a colour into a one-pixel row and back, so the tests can state red, green
 * and blue while the filter works in place on blue-first bytes. The bitmap test covers what one
 * pixel can't show: padding after a row and a picture without rows.
 */
#include "picture/WarmTone.h"

#include <gtest/gtest.h>

namespace porumeka {
namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

Rgb Toned(Rgb in)
{
    std::uint8_t px[3] = {std::uint8_t(in.b), std::uint8_t(in.g), std::uint8_t(in.r)};
    ApplyWarmToneRow(px, 1);
    return {px[2], px[1], px[0]};
}

TEST(WarmTone, WorkedExamplesAndBounds)
{
    struct Case { Rgb in, out; };
    // Pure red counts as gray 76: red and green become 76 + 40 = 116 and blue 76 - 20 = 56. Grays
    // 20, 21, 214 and 215 stand on either side of the band limits.
    const Case cases[] = {
        {{255, 255, 255}, {255, 255, 235}}, {{0, 0, 0}, {0, 0, 0}},
        {{255, 0, 0}, {116, 116, 56}},      {{0, 255, 0}, {190, 190, 130}},
        {{0, 0, 255}, {68, 68, 8}},         {{128, 128, 128}, {168, 168, 108}},
        {{200, 150, 100}, {199, 199, 139}}, {{20, 20, 20}, {20, 20, 20}},
        {{21, 21, 21}, {61, 61, 1}},        {{214, 214, 214}, {254, 254, 194}},
        {{215, 215, 215}, {215, 215, 195}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Toned(c.in), c.out) << c.in.r << "," << c.in.g << "," << c.in.b;
}

TEST(WarmTone, EveryGrayFollowsTheThreeBands)
{
    for (int v = 0; v <= 255; ++v) {
        const Rgb out = Toned({v, v, v});
        const Rgb expected = v <= 20 ? Rgb{v, v, v} : v < 215 ? Rgb{v + 40, v + 40, v - 20} : Rgb{v, v, v - 20};
        EXPECT_EQ(out, expected) << v;
    }
}

TEST(WarmTone, LeavesRowPaddingAndEmptyPicturesAlone)
{
    TBitmap bitmap(3, 2, TPixelFormat::pf24bit); // 9 pixel bytes, 3 padding bytes a row
    for (int y = 0; y < 2; ++y)
        for (std::size_t i = 0; i < bitmap.RowBytes(); ++i)
            bitmap.ScanLine(y)[i] = std::uint8_t(200 + i);
    ApplyWarmTone(bitmap);
    for (int y = 0; y < 2; ++y)
        for (std::size_t i = 9; i < 12; ++i)
            EXPECT_EQ(bitmap.ScanLine(y)[i], 200 + i);

    TBitmap empty;
    EXPECT_NO_THROW(ApplyWarmTone(empty));
}

} // namespace
} // namespace porumeka
