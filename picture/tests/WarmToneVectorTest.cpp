// The vector form of the warm tone against the one-pixel-at-a-time form.
#include "WarmTone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace porumeka {
namespace {

TEST(WarmToneVector, EveryColourAsTheScalarFormMakesIt)
{
    if (!WarmToneIsVectorised())
        GTEST_SKIP() << "this processor takes the scalar form";
    // All 2^24 colours in one row, blue fastest.
    constexpr int kColours = 1 << 24;
    std::vector<std::uint8_t> vector(std::size_t(kColours) * 3);
    for (int c = 0; c < kColours; ++c) {
        vector[3 * std::size_t(c)] = std::uint8_t(c);
        vector[3 * std::size_t(c) + 1] = std::uint8_t(c >> 8);
        vector[3 * std::size_t(c) + 2] = std::uint8_t(c >> 16);
    }
    std::vector<std::uint8_t> scalar = vector;
    ApplyWarmToneRow(vector.data(), kColours);
    ApplyWarmToneRowScalar(scalar.data(), kColours);
    // One comparison for the whole row, then the first differing colour.
    if (vector != scalar) {
        for (std::size_t i = 0; i < vector.size(); ++i)
            ASSERT_EQ(int(vector[i]), int(scalar[i])) << "colour " << i / 3 << " byte " << i % 3;
    }
}

TEST(WarmToneVector, RowsOfEveryLengthStopAtTheirLastPixel)
{
    // Widths around the 16-pixel blocks, at every start offset within a
    // vector, with guard bytes after the row that must keep their values.
    constexpr int kGuard = 64;
    for (int width = 0; width <= 70; ++width) {
        for (int offset = 0; offset < 16; ++offset) {
            std::vector<std::uint8_t> vector(std::size_t(offset) + 3 * std::size_t(width) + kGuard);
            for (std::size_t i = 0; i < vector.size(); ++i)
                vector[i] = std::uint8_t(i * 37 + width * 11 + 5);
            std::vector<std::uint8_t> scalar = vector;
            ApplyWarmToneRow(vector.data() + offset, width);
            ApplyWarmToneRowScalar(scalar.data() + offset, width);
            ASSERT_EQ(vector, scalar) << "width " << width << " offset " << offset;
        }
    }
}

} // namespace
} // namespace porumeka
