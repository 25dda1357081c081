#include "platform/pictures/Scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace porumeka {
namespace {

// A picture as blue, green, red bytes, rows packed end to end.
struct TPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
    std::uint8_t At(int x, int y, int c) const { return bgr[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + std::size_t(c)]; }
};

TPicture Noise(int width, int height)
{
    TPicture p{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    std::uint32_t state = 12345;
    for (std::uint8_t& b : p.bgr) {
        state = state * 1664525u + 1013904223u;
        b = std::uint8_t(state >> 24);
    }
    return p;
}

// The forms of the scale that this processor runs.
std::vector<TScaleForm> FormsHere()
{
    std::vector<TScaleForm> forms;
    for (const TScaleForm form : {TScaleForm::Portable, TScaleForm::Avx2, TScaleForm::Avx512})
        if (ScaleFormRuns(form))
            forms.push_back(form);
    return forms;
}

const char* FormName(TScaleForm form)
{
    return form == TScaleForm::Avx512 ? "AVX-512" : form == TScaleForm::Avx2 ? "AVX2" : "portable";
}

// The picture handed to a scale stage as a reader hands it over: in bands
// of `bandRows`, as the part of a taller picture that starts at row `top`.
TBitmap Scale(const TPicture& p, int width, int height, int bandRows = 16, int top = 0,
              TScaleForm form = ScaleForm(), TScaleWork work = TScaleWork::ByItself)
{
    TBitmapSink out;
    TScaleSink scale(out, width, height, form, work);
    TRowLayout layout;
    layout.Width = p.width;
    layout.Height = p.height + top;
    if (top > 0)
        layout.Part = Rect(0, top, p.width, top + p.height);
    layout.MaxRows = bandRows;
    scale.Start(layout);
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(bandRows));
    for (int first = 0; first < p.height; first += bandRows) {
        const int count = std::min(bandRows, p.height - first);
        for (int i = 0; i < count; ++i) {
            rows[std::size_t(i)] = scale.RowBuffer(top + first + i);
            std::memcpy(rows[std::size_t(i)], &p.bgr[std::size_t(first + i) * std::size_t(p.width) * 3],
                        std::size_t(p.width) * 3);
        }
        scale.PutRows(top + first, count, rows.data());
    }
    scale.Finish();
    return out.Take();
}

// sRGB as the standard writes it, in double precision, without tables.
double LightOf(int level)
{
    const double c = level / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int LevelOf(double light)
{
    light = std::clamp(light, 0.0, 1.0);
    const double c = light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    return int(std::floor(c * 255 + 0.5));
}

// The mean light over the area of scaled pixel (x, y): every picture pixel
// weighed by the area of it that lies inside, worked out from the
// rectangles' corners in floating point.
int ReferenceAt(const TPicture& p, int width, int height, int x, int y, int c)
{
    const double rx = double(p.width) / width, ry = double(p.height) / height;
    const double x0 = x * rx, x1 = (x + 1) * rx, y0 = y * ry, y1 = (y + 1) * ry;
    double sum = 0;
    for (int py = int(std::floor(y0)); py < int(std::ceil(y1)); ++py)
        for (int px = int(std::floor(x0)); px < int(std::ceil(x1)); ++px) {
            const double area = (std::min(px + 1.0, x1) - std::max(double(px), x0)) *
                                (std::min(py + 1.0, y1) - std::max(double(py), y0));
            sum += area * LightOf(p.At(px, py, c));
        }
    return LevelOf(sum / (rx * ry));
}

// The largest difference from the reference over all pixels and channels.
int WorstDifference(const TPicture& p, const TBitmap& scaled)
{
    int worst = 0;
    for (int y = 0; y < scaled.Height(); ++y)
        for (int x = 0; x < scaled.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(scaled.ScanLine(y)[3 * x + c]) -
                                                 ReferenceAt(p, scaled.Width(), scaled.Height(), x, y, c)));
    return worst;
}

TEST(Scaling, AveragesTheLightOfEachAreaAsTheReferenceDoes)
{
    struct Case { int fromW, fromH, toW, toH; };
    const Case cases[] = {
        {97, 61, 40, 25},  {97, 61, 96, 60}, {97, 61, 97, 30}, {97, 61, 13, 61},
        {97, 61, 1, 1},    {97, 61, 7, 5},   {1000, 3, 7, 1},  {5, 900, 2, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fromW) + "x" + std::to_string(c.fromH) + " to " + std::to_string(c.toW) + "x" +
                     std::to_string(c.toH));
        const TPicture p = Noise(c.fromW, c.fromH);
        for (const TScaleForm form : FormsHere())
            for (const int bandRows : {16, 1, 7}) {
                const TBitmap scaled = Scale(p, c.toW, c.toH, bandRows, bandRows == 7 ? 5 : 0, form);
                ASSERT_EQ(scaled.Width(), c.toW);
                ASSERT_EQ(scaled.Height(), c.toH);
                EXPECT_TRUE(scaled.IsWhole());
                EXPECT_LE(WorstDifference(p, scaled), 1) << FormName(form) << ", bands of " << bandRows;
            }
    }
}

// Every form makes the same sums in the same order: the vector forms give
// the portable form's bytes, for rows of any length around their steps
// (64 levels), any number of rows summed at once (bands up to the 128 of
// a run and past it) and shares down and across of every kind.
TEST(Scaling, EveryFormGivesThePortableFormsBytes)
{
    struct Case { int fromW, fromH, toW, toH, bandRows; };
    const Case cases[] = {
        {21, 9, 20, 8, 4},      {22, 130, 21, 1, 130},  {43, 300, 7, 2, 300}, {64, 64, 63, 17, 16},
        {85, 40, 3, 39, 7},     {86, 5, 1, 5, 1},        {300, 7, 299, 3, 3},  {1000, 40, 123, 5, 16},
        {2001, 33, 554, 9, 16}, {6000, 60, 554, 5, 16},
    };
    const std::vector<TScaleForm> forms = FormsHere();
    if (forms.size() < 2)
        GTEST_SKIP() << "this processor runs the portable form only";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fromW) + "x" + std::to_string(c.fromH) + " to " + std::to_string(c.toW) + "x" +
                     std::to_string(c.toH));
        const TPicture p = Noise(c.fromW, c.fromH);
        const TBitmap portable = Scale(p, c.toW, c.toH, c.bandRows, 0, TScaleForm::Portable);
        for (const TScaleForm form : forms) {
            const TBitmap other = Scale(p, c.toW, c.toH, c.bandRows, 0, form);
            ASSERT_EQ(other.Width(), portable.Width());
            ASSERT_EQ(other.Height(), portable.Height());
            for (int y = 0; y < other.Height(); ++y)
                for (int i = 0; i < 3 * other.Width(); ++i)
                    ASSERT_EQ(int(other.ScanLine(y)[i]), int(portable.ScanLine(y)[i]))
                        << FormName(form) << ": row " << y << ", byte " << i;
        }
    }
}

// The thread aside makes the same sums in the same order as the caller's
// thread would: the same bytes for bands of every size, the part of a
// taller picture, runs shorter and longer than the room for rows.
TEST(Scaling, WorkingAsideGivesTheBytesOfWorkingInline)
{
    struct Case { int fromW, fromH, toW, toH, bandRows, top; };
    const Case cases[] = {
        {97, 61, 40, 25, 16, 0}, {97, 61, 40, 25, 1, 3}, {300, 700, 123, 45, 7, 0},
        {40, 900, 13, 11, 900, 0}, {2001, 333, 554, 9, 16, 5}, {5, 2000, 2, 1999, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fromW) + "x" + std::to_string(c.fromH) + " to " + std::to_string(c.toW) + "x" +
                     std::to_string(c.toH) + ", bands of " + std::to_string(c.bandRows));
        const TPicture p = Noise(c.fromW, c.fromH);
        const TBitmap inline_ = Scale(p, c.toW, c.toH, c.bandRows, c.top, ScaleForm(), TScaleWork::Inline);
        const TBitmap aside = Scale(p, c.toW, c.toH, c.bandRows, c.top, ScaleForm(), TScaleWork::Aside);
        ASSERT_EQ(aside.Width(), inline_.Width());
        ASSERT_EQ(aside.Height(), inline_.Height());
        for (int y = 0; y < aside.Height(); ++y)
            ASSERT_EQ(std::memcmp(aside.ScanLine(y), inline_.ScanLine(y), std::size_t(aside.Width()) * 3), 0)
                << "row " << y;
    }
}

// A next sink that fails on its nth row.
class TFailingSink final : public TRowSink {
public:
    explicit TFailingSink(int failAt) : failAt_(failAt) {}
    void Start(const TRowLayout& layout) override { row_.assign(std::size_t(layout.Width) * 3, 0); }
    std::uint8_t* RowBuffer(int) override { return row_.data(); }
    void PutRows(int first, int, std::uint8_t* const*) override
    {
        if (first >= failAt_)
            throw std::runtime_error("the next sink failed");
    }
    void Finish() override { finished_ = true; }
    bool Finished() const { return finished_; }

private:
    int failAt_;
    std::vector<std::uint8_t> row_;
    bool finished_ = false;
};

// Hands `p` to `scale` in bands of 16 until `rows` rows have gone.
void PutPicture(TScaleSink& scale, const TPicture& p, int rows)
{
    TRowLayout layout;
    layout.Width = p.width;
    layout.Height = p.height;
    layout.MaxRows = 16;
    scale.Start(layout);
    std::uint8_t* band[16];
    for (int first = 0; first < rows; first += 16) {
        const int count = std::min(16, rows - first);
        for (int i = 0; i < count; ++i) {
            band[i] = scale.RowBuffer(first + i);
            std::memcpy(band[i], &p.bgr[std::size_t(first + i) * std::size_t(p.width) * 3], std::size_t(p.width) * 3);
        }
        scale.PutRows(first, count, band);
    }
}

TEST(Scaling, WorkingAsideTheNextSinksFailureReachesTheCallerAndAStopLeavesNoThread)
{
    const TPicture p = Noise(600, 500);
    {
        // The failure on the thread comes out of a later call, or Finish.
        TFailingSink failing(3);
        TScaleSink scale(failing, 60, 50, ScaleForm(), TScaleWork::Aside);
        EXPECT_THROW(
            {
                PutPicture(scale, p, p.height);
                scale.Finish();
            },
            std::runtime_error);
        EXPECT_FALSE(failing.Finished());
    }
    {
        // A reader that fails part way stops calling: the stage goes with
        // its thread, which is neither left running nor waited for forever.
        TBitmapSink out;
        TScaleSink scale(out, 60, 50, ScaleForm(), TScaleWork::Aside);
        PutPicture(scale, p, 200);
    }
    {
        // A reader that finishes early: the scaled rows made are those
        // working inline makes.
        TBitmapSink inlineOut, asideOut;
        TScaleSink inlineScale(inlineOut, 60, 50, ScaleForm(), TScaleWork::Inline);
        TScaleSink asideScale(asideOut, 60, 50, ScaleForm(), TScaleWork::Aside);
        PutPicture(inlineScale, p, 203);
        PutPicture(asideScale, p, 203);
        inlineScale.Finish();
        asideScale.Finish();
        const TBitmap a = asideOut.Take(), b = inlineOut.Take();
        ASSERT_EQ(a.Height(), b.Height());
        for (int y = 0; y < a.Height(); ++y)
            ASSERT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3), 0) << "row " << y;
    }
}

TEST(Scaling, AtThePicturesOwnSizeTheRowsPassUnchanged)
{
    const TPicture p = Noise(31, 17);
    for (const auto& [w, h] : {std::pair{31, 17}, std::pair{40, 17}, std::pair{31, 900}}) {
        const TBitmap same = Scale(p, w, h, 4, 3);
        ASSERT_EQ(same.Width(), 31);
        ASSERT_EQ(same.Height(), 17);
        for (int y = 0; y < 17; ++y)
            EXPECT_EQ(std::memcmp(same.ScanLine(y), &p.bgr[std::size_t(y) * 31 * 3], 31 * 3), 0) << "row " << y;
    }
    // Never up: a side asked larger than the picture's stays the picture's.
    const TBitmap narrower = Scale(p, 10, 40);
    EXPECT_EQ(narrower.Width(), 10);
    EXPECT_EQ(narrower.Height(), 17);
}

TEST(Scaling, NothingToScaleGivesAnEmptyPicture)
{
    EXPECT_TRUE(Scale(Noise(8, 8), 0, 5).Empty());
    EXPECT_TRUE(Scale(Noise(8, 8), 5, -1).Empty());
    EXPECT_TRUE(Scale(TPicture{}, 5, 5).Empty());
}

// Black on the left, white from column `edge` on: every scaled column wholly
// on one side keeps that side's level exactly, and only the one that
// straddles the edge is grey. A filter with negative weights (Lanczos)
// would darken the white and lighten the black beside the edge.
TEST(Scaling, AHardEdgeGivesNoRingingAndNoHalo)
{
    for (const int edge : {137, 300, 301}) {
        TPicture p{1000, 40, std::vector<std::uint8_t>(1000 * 40 * 3)};
        for (int y = 0; y < 40; ++y)
            for (int x = edge; x < 1000; ++x)
                for (int c = 0; c < 3; ++c)
                    p.bgr[(std::size_t(y) * 1000 + std::size_t(x)) * 3 + std::size_t(c)] = 255;
        const double rx = 1000.0 / 123;
        for (const TScaleForm form : FormsHere()) {
            const TBitmap scaled = Scale(p, 123, 5, 16, 0, form);
            for (int y = 0; y < scaled.Height(); ++y)
                for (int x = 0; x < scaled.Width(); ++x) {
                    const std::uint8_t v = scaled.ScanLine(y)[3 * x];
                    if ((x + 1) * rx <= edge)
                        EXPECT_EQ(v, 0) << FormName(form) << ": column " << x << ", edge " << edge;
                    else if (x * rx >= edge)
                        EXPECT_EQ(v, 255) << FormName(form) << ": column " << x << ", edge " << edge;
                    else
                        EXPECT_NEAR(v, ReferenceAt(p, 123, 5, x, y, 0), 1)
                            << FormName(form) << ": the straddling column " << x;
                }
        }
    }
}

// A checkerboard of one-pixel squares, far finer than a scaled pixel: each
// scaled pixel covers about ten by ten of them, so the picture becomes an
// even grey of half the light, level 188, not the level 128 that averaging
// levels would give, and no pattern of its own (picking pixels would give
// black and white).
TEST(Scaling, AFineCheckerboardBecomesItsMeanLightWithoutAPatternOfItsOwn)
{
    TPicture p{1001, 1001, std::vector<std::uint8_t>(1001 * 1001 * 3)};
    for (int y = 0; y < 1001; ++y)
        for (int x = 0; x < 1001; ++x)
            if ((x + y) % 2 == 0)
                std::memset(&p.bgr[(std::size_t(y) * 1001 + std::size_t(x)) * 3], 255, 3);
    for (const TScaleForm form : FormsHere()) {
        const TBitmap scaled = Scale(p, 100, 97, 16, 0, form);
        for (int y = 0; y < scaled.Height(); ++y)
            for (int x = 0; x < scaled.Width(); ++x)
                for (int c = 0; c < 3; ++c) {
                    const int v = scaled.ScanLine(y)[3 * x + c];
                    EXPECT_GE(v, 187) << FormName(form);
                    EXPECT_LE(v, 188) << FormName(form);
                }
    }
}

TEST(Scaling, TheTransferFunctionRoundTripsEveryLevel)
{
    for (int level = 0; level < 256; ++level) {
        EXPECT_NEAR(LinearOfLevel(std::uint8_t(level)), LightOf(level), 1e-6);
        EXPECT_EQ(LevelOfLinear(LinearOfLevel(std::uint8_t(level))), level);
    }
    EXPECT_EQ(LevelOfLinear(-1.0f), 0);
    EXPECT_EQ(LevelOfLinear(2.0f), 255);
    EXPECT_EQ(LevelOfLinear(0.5f), 188);
}

} // namespace
} // namespace porumeka
