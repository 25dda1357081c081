// The vector forms of the warm tone against the one-pixel-at-a-time form.
#include "picture/WarmTone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace porumeka {
namespace {

const TWarmToneForm kVectorForms[] = {TWarmToneForm::Ssse3, TWarmToneForm::Avx2};

const char* FormName(TWarmToneForm form)
{
    return form == TWarmToneForm::Avx2 ? "AVX2" : form == TWarmToneForm::Ssse3 ? "SSSE3" : "scalar";
}

TEST(WarmToneVector, EveryColourAsTheScalarFormMakesIt)
{
    // All 2^24 colours in one row, blue fastest.
    constexpr int kColours = 1 << 24;
    std::vector<std::uint8_t> colours(std::size_t(kColours) * 3);
    for (int c = 0; c < kColours; ++c) {
        colours[3 * std::size_t(c)] = std::uint8_t(c);
        colours[3 * std::size_t(c) + 1] = std::uint8_t(c >> 8);
        colours[3 * std::size_t(c) + 2] = std::uint8_t(c >> 16);
    }
    std::vector<std::uint8_t> scalar = colours;
    ApplyWarmToneRowScalar(scalar.data(), kColours);
    int tried = 0;
    for (const TWarmToneForm form : kVectorForms) {
        if (!WarmToneFormRuns(form))
            continue;
        ++tried;
        std::vector<std::uint8_t> vector = colours;
        ApplyWarmToneRowAs(form, vector.data(), kColours);
        // One comparison for the whole row, then the first differing colour.
        if (vector != scalar) {
            for (std::size_t i = 0; i < vector.size(); ++i)
                ASSERT_EQ(int(vector[i]), int(scalar[i]))
                    << FormName(form) << ": colour " << i / 3 << " byte " << i % 3;
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "this processor has no vector form";
}

TEST(WarmToneVector, RowsOfEveryLengthStopAtTheirLastPixel)
{
    // Widths around the 16- and 32-pixel steps, at every start offset within
    // a vector, with guard bytes after the row that must keep their values.
    constexpr int kGuard = 64;
    for (const TWarmToneForm form : kVectorForms) {
        if (!WarmToneFormRuns(form))
            continue;
        for (int width = 0; width <= 100; ++width) {
            for (int offset = 0; offset < 16; ++offset) {
                std::vector<std::uint8_t> vector(std::size_t(offset) + 3 * std::size_t(width) + kGuard);
                for (std::size_t i = 0; i < vector.size(); ++i)
                    vector[i] = std::uint8_t(i * 37 + std::size_t(width) * 11 + 5);
                std::vector<std::uint8_t> scalar = vector;
                ApplyWarmToneRowAs(form, vector.data() + offset, width);
                ApplyWarmToneRowScalar(scalar.data() + offset, width);
                ASSERT_EQ(vector, scalar) << FormName(form) << ", width " << width << ", offset " << offset;
            }
        }
    }
}

TEST(WarmToneVector, TheRowFilterTakesTheFastestForm)
{
    EXPECT_TRUE(WarmToneFormRuns(WarmToneForm()));
    if (WarmToneFormRuns(TWarmToneForm::Avx2)) {
        EXPECT_EQ(WarmToneForm(), TWarmToneForm::Avx2);
    } else if (WarmToneFormRuns(TWarmToneForm::Ssse3)) {
        EXPECT_EQ(WarmToneForm(), TWarmToneForm::Ssse3);
    }
}

} // namespace
} // namespace porumeka
