/*
 * Runs rows through chains of sinks that end in a TBitmapSink and compares the bitmap that comes
 * out. Feed plays the reader: it starts the outermost sink with a layout, fills the row buffers
 * that sink hands out, puts them band by band and finishes. Each sink in a chain is built over the
 * next one, so the chains are declared from the bitmap outwards. The palette tests share
 * PaletteLayout and IndexRows, and the tone tests use Scramble as their tone.
 */
#include "platform/pictures/RowSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace porumeka {
namespace {

using Row = std::vector<std::uint8_t>;

// A reader: starts `sink` with `layout`, hands it `rows` in bands of the
// sizes given, and finishes.
void Feed(TRowSink& sink, const TRowLayout& layout, const std::vector<Row>& rows, const std::vector<int>& bands)
{
    sink.Start(layout);
    int first = 0;
    // The bands must not add up to more rows than `rows` holds; nothing here checks that, or holds
    // a band to the layout's MaxRows.
    for (const int count : bands) {
        // All the buffers of a band are fetched and filled before PutRows, so a sink has to give
        // each row of the band its own room until then.
        std::vector<std::uint8_t*> buffers;
        for (int i = 0; i < count; ++i) {
            buffers.push_back(sink.RowBuffer(first + i));
            const Row& row = rows[std::size_t(first) + std::size_t(i)];
            // Only the pixels are copied; whatever padding the sink's buffer has is left as it
            // was.
            std::memcpy(buffers.back(), row.data(), row.size());
        }
        sink.PutRows(first, count, buffers.data());
        first += count;
    }
    sink.Finish();
}

// Every byte of a row, the padding after its pixels included.
Row RowOf(const TBitmap& bitmap, int y)
{
    // Comparing whole strides means that stray bytes written past the last pixel fail a test too.
    return Row(bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.RowBytes());
}

// Each output byte depends on its input byte and on which channel it is.
void Scramble(std::uint8_t* row, int width)
{
    // The pixel {10, 20, 30} becomes {80, 79, 70}: 10 ^ 0x5A is 80, 20 ^ 0x5A is 78 plus 1, 30 ^
    // 0x5A is 68 plus 2. Swapped channels would therefore come out differently.
    for (int i = 0; i < width * 3; ++i)
        row[i] = std::uint8_t((row[i] ^ 0x5A) + i % 3);
}

// Three palette entries, indices 0 to 4: the last two lie past the palette.
TRowLayout PaletteLayout(int maxRows)
{
    // Seven rows don't divide evenly into bands of 3, so a short last band is covered.
    TRowLayout layout;
    layout.Width = 5;
    layout.Height = 7;
    layout.Format = TPixelFormat::pf8bit;
    layout.Palette = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    layout.MaxRows = maxRows;
    return layout;
}

std::vector<Row> IndexRows()
{
    // Each row holds all five indices once, moved on by one from the row above, so both a wrong
    // row and a wrong column show.
    std::vector<Row> rows;
    for (int y = 0; y < 7; ++y)
        rows.push_back({std::uint8_t(y % 5), std::uint8_t((y + 1) % 5), std::uint8_t((y + 2) % 5),
                        std::uint8_t((y + 3) % 5), std::uint8_t((y + 4) % 5)});
    return rows;
}

TEST(WidenSink, PaletteRowsArriveAsTheirColoursInBandsOfAnySize)
{
    // maxRows is what the layout promises, bands what is really handed over: no band exceeds the
    // promise, and each list adds up to the 7 rows.
    struct Case { int maxRows; std::vector<int> bands; };
    const Case cases[] = {
        {1, {1, 1, 1, 1, 1, 1, 1}},
        {3, {3, 3, 1}},
        {3, {2, 3, 1, 1}}, // bands that don't start on a multiple of MaxRows
        {16, {7}},
    };
    const std::vector<Row> rows = IndexRows();
    // Indices 3 and 4 have no palette entry and are expected as black, not as whatever lies behind
    // the palette in memory.
    const std::uint8_t colours[5][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {0, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        TBitmapSink picture;
        TWidenSink widened(picture);
        Feed(widened, PaletteLayout(c.maxRows), rows, c.bands);
        const TBitmap& b = picture.Bitmap();
        ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit) << c.maxRows;
        ASSERT_EQ(b.Width(), 5);
        ASSERT_EQ(b.Height(), 7);
        for (int y = 0; y < 7; ++y) {
            // Five pixels take 15 of the 16 bytes; the last must stay 0.
            Row expected(b.RowBytes(), 0);
            for (int x = 0; x < 5; ++x)
                std::memcpy(&expected[3 * std::size_t(x)], colours[rows[std::size_t(y)][std::size_t(x)]], 3);
            EXPECT_EQ(RowOf(b, y), expected) << "bands of at most " << c.maxRows << ", row " << y;
        }
    }
}

TEST(CutSink, KeepsThePartOfWhatTheReaderHandsOver)
{
    // A 9 x 7 picture whose every byte says its row, column and channel;
    // the reader hands over `handed` in bands of three rows.
    struct Case { const char* name; TRect handed; TPartRequest part; TRect kept; TPixelFormat format; };
    // Makes a part request that answers with a fixed rectangle, whatever two numbers it is called
    // with. The null request in the first case stands for no cut at all.
    const auto rect = [](TRect r) { return [r](int, int) { return r; }; };
    const Case cases[] = {
        {"the whole picture, no part", Rect(0, 0, 9, 7), nullptr, Rect(0, 0, 9, 7), TPixelFormat::pf24bit},
        {"the whole picture, a part", Rect(0, 0, 9, 7), rect(Rect(2, 1, 7, 5)), Rect(2, 1, 7, 5), TPixelFormat::pf24bit},
        {"whole rows", Rect(0, 1, 9, 6), rect(Rect(0, 2, 9, 4)), Rect(0, 2, 9, 4), TPixelFormat::pf24bit},
        {"the part itself", Rect(3, 2, 5, 6), rect(Rect(3, 2, 5, 6)), Rect(3, 2, 5, 6), TPixelFormat::pf24bit},
        {"palette rows", Rect(1, 1, 8, 6), rect(Rect(3, 2, 5, 6)), Rect(3, 2, 5, 6), TPixelFormat::pf8bit},
        {"a part past what is handed over", Rect(1, 1, 8, 6), rect(Rect(5, 5, 20, 20)), Rect(5, 5, 8, 6),
         TPixelFormat::pf24bit},
        {"nothing", Rect(1, 1, 8, 6), rect(TRect()), TRect(), TPixelFormat::pf24bit},
    };
    // Row 2, column 3, channel 1 gives 113. A row spans at most 34 values and the next starts 50
    // higher, so neighbouring rows share none, even where the byte wraps.
    const auto byteOf = [](int x, int y, int c) { return std::uint8_t(y * 50 + x * 4 + c); };
    for (const Case& c : cases) {
        const int bytes = c.format == TPixelFormat::pf8bit ? 1 : 3;
        TRowLayout layout;
        layout.Width = 9;
        layout.Height = 7;
        // The reader may itself hold only a part; what is kept is the overlap of this with the
        // request, as (5, 5, 20, 20) on (1, 1, 8, 6) leaves (5, 5, 8, 6).
        layout.Part = c.handed;
        layout.Format = c.format;
        if (c.format == TPixelFormat::pf8bit)
            layout.Palette = {{1, 2, 3, 0}, {4, 5, 6, 0}};
        layout.MaxRows = 3;
        TBitmapSink picture;
        TCutSink cut(picture, c.part);
        cut.Start(layout);
        // Rows are numbered in the picture, not from the top of what is handed over: for rows 1 to
        // 5 the bands start at 1 and 4.
        for (int first = c.handed.Top; first < c.handed.Bottom; first += 3) {
            std::uint8_t* rows[3];
            const int count = std::min(3, c.handed.Bottom - first);
            for (int i = 0; i < count; ++i) {
                rows[i] = cut.RowBuffer(first + i);
                // Columns, unlike rows, are counted from the left edge handed over: with that edge
                // at 1, picture column 3 goes to pixel 2 of the buffer.
                for (int x = c.handed.Left; x < c.handed.Right; ++x)
                    for (int k = 0; k < bytes; ++k)
                        rows[i][(x - c.handed.Left) * bytes + k] = byteOf(x, first + i, k);
            }
            cut.PutRows(first, count, rows);
        }
        cut.Finish();
        const TBitmap& b = picture.Bitmap();
        // The picture's size survives the cut, even where nothing is kept.
        EXPECT_EQ(b.PictureWidth(), 9) << c.name;
        EXPECT_EQ(b.PictureHeight(), 7) << c.name;
        EXPECT_EQ(Rect(b.PartLeft(), b.PartTop(), b.PartLeft() + b.Width(), b.PartTop() + b.Height()), c.kept)
            << c.name;
        EXPECT_EQ(b.PixelFormat(), c.format) << c.name;
        EXPECT_EQ(b.Palette(), layout.Palette) << c.name;
        // For the empty part this loop doesn't run, so that case rests on the checks above.
        for (int y = 0; y < b.Height(); ++y) {
            Row expected;
            for (int x = c.kept.Left; x < c.kept.Right; ++x)
                for (int k = 0; k < bytes; ++k)
                    expected.push_back(byteOf(x, c.kept.Top + y, k));
            EXPECT_EQ(Row(b.ScanLine(y), b.ScanLine(y) + expected.size()), expected) << c.name << ", row " << y;
        }
    }
}

TEST(ToneSink, TheTonedPaletteGivesThePixelsOfTheTonedRows)
{
    // Toning before widening (the palette) and after it (every pixel).
    TBitmapSink early;
    TWidenSink widenAfter(early);
    // The reader's rows meet the tone while they are still indices, so it can act only on the
    // palette; in the second chain it meets 24-bit pixels.
    TToneSink toneFirst(widenAfter, Scramble);
    Feed(toneFirst, PaletteLayout(3), IndexRows(), {2, 3, 2});

    TBitmapSink late;
    TToneSink toneAfter(late, Scramble);
    TWidenSink widenFirst(toneAfter);
    Feed(widenFirst, PaletteLayout(3), IndexRows(), {2, 3, 2});

    // Indices 3 and 4 matter here: toned after widening, their black becomes {90, 91, 92}, so the
    // toned palette has to yield that for them as well, though the layout gives it three entries.
    ASSERT_EQ(early.Bitmap().Height(), 7);
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(RowOf(early.Bitmap(), y), RowOf(late.Bitmap(), y)) << "row " << y;
}

TEST(ToneSink, WithoutAToneRowsPassUnchanged)
{
    TBitmapSink picture;
    TToneSink none(picture, nullptr);
    const std::vector<Row> rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    TRowLayout layout;
    layout.Width = 2;
    layout.Height = 2;
    Feed(none, layout, rows, {2});
    // The layout's format is left at its default of 24 bits, so 2 pixels take 6 bytes and the
    // stride adds two zeros.
    EXPECT_EQ(RowOf(picture.Bitmap(), 1), (Row{7, 8, 9, 10, 11, 12, 0, 0}));

    TBitmapSink palette;
    TToneSink nonePalette(palette, nullptr);
    Feed(nonePalette, PaletteLayout(16), IndexRows(), {7});
    EXPECT_EQ(palette.Bitmap().PixelFormat(), TPixelFormat::pf8bit);
    // With no tone the palette must arrive with just its three entries, not filled up.
    EXPECT_EQ(palette.Bitmap().Palette(), PaletteLayout(16).Palette);
}

TEST(SendRows, HandsAPictureOverAsAReaderWould)
{
    struct Case { const char* name; TPixelFormat format; TPixelFormat arrives; };
    const Case cases[] = {
        {"24-bit", TPixelFormat::pf24bit, TPixelFormat::pf24bit},
        {"8-bit, as palette rows", TPixelFormat::pf8bit, TPixelFormat::pf8bit},
        {"4-bit, at 24 bits", TPixelFormat::pf4bit, TPixelFormat::pf24bit},
        {"32-bit, at 24 bits", TPixelFormat::pf32bit, TPixelFormat::pf24bit},
    };
    for (const Case& c : cases) {
        TBitmap source(37, 21, c.format); // more rows than one band
        if (c.format == TPixelFormat::pf8bit || c.format == TPixelFormat::pf4bit)
            source.SetPalette({{1, 2, 3, 0}, {200, 100, 50, 0}});
        else if (c.format == TPixelFormat::pf32bit)
            source.SetMasks(TBitMasks::Rgb888());
        // Palette formats get bytes of 0 or 1 only, which keeps every index within the two
        // entries; at 4 bits such a byte is two pixels, the left one always 0.
        for (int y = 0; y < source.Height(); ++y)
            for (std::size_t i = 0; i < source.RowBytes(); ++i)
                source.ScanLine(y)[i] = c.format == TPixelFormat::pf4bit || c.format == TPixelFormat::pf8bit
                                            ? std::uint8_t((i + std::size_t(y)) % 2)
                                            : std::uint8_t(i * 7 + std::size_t(y));
        TBitmapSink sink;
        SendRows(source, sink);
        const TBitmap& got = sink.Bitmap();
        ASSERT_EQ(got.PixelFormat(), c.arrives) << c.name;
        // The bitmap's own conversion is the measure for formats that arrive at 24 bits.
        TBitmap expected = source;
        if (c.arrives == TPixelFormat::pf24bit)
            expected.ConvertTo24();
        else
            EXPECT_EQ(got.Palette(), source.Palette()) << c.name;
        // The source's padding was filled with the pattern as well and need not arrive, so only
        // pixels are compared: 111 of 112 bytes at 24 bits.
        const std::size_t pixelBytes = std::size_t(got.Width()) * (c.arrives == TPixelFormat::pf8bit ? 1 : 3);
        for (int y = 0; y < got.Height(); ++y)
            ASSERT_EQ(Row(got.ScanLine(y), got.ScanLine(y) + pixelBytes),
                      Row(expected.ScanLine(y), expected.ScanLine(y) + pixelBytes))
                << c.name << ", row " << y;
    }
}

TEST(SendRows, ThroughASinkOverThePictureItselfTheRowsChangeInPlace)
{
    TBitmap source(3, 20, TPixelFormat::pf24bit);
    source.Fill24(30, 20, 10);
    // Taken before the move, to show at the end that the same memory came through the sink and
    // Take without a copy.
    const std::uint8_t* pixels = source.Bits();
    TBitmapSink picture(std::move(source));
    TToneSink toned(picture, Scramble);
    // Source and destination are one bitmap here, so starting the sink must not replace or clear
    // the pixels still to be read.
    SendRows(picture.Bitmap(), toned);
    const TBitmap result = picture.Take();
    EXPECT_EQ(result.Bits(), pixels);
    Row expected = {10, 20, 30, 10, 20, 30, 10, 20, 30};
    // Toned exactly once, each pixel is {80, 79, 70}; a second pass would turn the 80 back into
    // 10.
    Scramble(expected.data(), 3);
    for (int y = 0; y < result.Height(); ++y)
        EXPECT_EQ(Row(result.ScanLine(y), result.ScanLine(y) + 9), expected) << "row " << y;
}

TEST(BitmapSink, ReusesAGivenPictureOnlyOfTheLayoutsSizeAndFormat)
{
    struct Case { const char* name; int width, height; TPixelFormat format; bool reused; };
    const Case cases[] = {
        {"same size and format", 4, 3, TPixelFormat::pf24bit, true},
        {"another width", 5, 3, TPixelFormat::pf24bit, false},
        {"another height", 4, 2, TPixelFormat::pf24bit, false},
        {"another format", 4, 3, TPixelFormat::pf8bit, false},
    };
    for (const Case& c : cases) {
        // A mark that a new picture, all zero, doesn't have.
        TBitmap given(c.width, c.height, c.format);
        given.Bits()[0] = 0x77;
        TBitmapSink sink(std::move(given));
        TRowLayout layout;
        layout.Width = 4;
        layout.Height = 3;
        // Start alone decides whether the given bitmap is kept, so no rows are sent; the layout's
        // format is again the default 24 bits.
        sink.Start(layout);
        EXPECT_EQ(sink.Bitmap().Bits()[0] == 0x77, c.reused) << c.name;
        EXPECT_EQ(sink.Bitmap().Width(), 4) << c.name;
        EXPECT_EQ(sink.Bitmap().PixelFormat(), TPixelFormat::pf24bit) << c.name;
    }
}

} // namespace
} // namespace porumeka
