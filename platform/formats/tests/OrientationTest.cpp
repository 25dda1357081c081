// The EXIF orientation: read from TIFF blocks of both byte orders, damaged
// blocks taken as upright, and pictures turned and mirrored as each value
// says.
#include "platform/pictures/Bitmap.h"
#include "platform/formats/ExifOrientation.h"
#include "platform/pictures/Orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace porumeka {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A TIFF block of one directory at offset 8 holding Orientation, SHORT, 1
// value, `value`; the two byte orders of the same block.
Bytes Little(int value)
{
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, std::uint8_t(value), 0, 0, 0,
            0, 0, 0, 0};
}

Bytes Big(int value)
{
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, std::uint8_t(value), 0, 0,
            0, 0, 0, 0};
}

Bytes App1(const Bytes& tiff)
{
    static const std::uint8_t kIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};
    Bytes b(sizeof kIdentifier + tiff.size());
    std::copy(std::begin(kIdentifier), std::end(kIdentifier), b.begin());
    std::copy(tiff.begin(), tiff.end(), b.begin() + sizeof kIdentifier);
    return b;
}

TEST(ExifOrientation, EveryValueInBothByteOrders)
{
    for (int value = 1; value <= 8; ++value) {
        EXPECT_EQ(ExifOrientationOfTiff(Little(value).data(), Little(value).size()), value);
        EXPECT_EQ(ExifOrientationOfTiff(Big(value).data(), Big(value).size()), value);
        const Bytes marker = App1(Big(value));
        EXPECT_EQ(ExifOrientationOfApp1(marker.data(), marker.size()), value);
    }
}

TEST(ExifOrientation, DamagedMissingOrOutOfRangeIsUpright)
{
    struct Case {
        const char* what;
        Bytes tiff;
        int expected;
    };
    const Case cases[] = {
        {"empty", {}, 1},
        {"byte order only", {'I', 'I'}, 1},
        {"unknown byte order", {'I', 'M', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0}, 1},
        {"42 in the wrong order", {'I', 'I', 0, 42, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0}, 1},
        {"directory past the end", {'I', 'I', 42, 0, 0xF0, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0}, 1},
        {"directory at 0xFFFFFFFF", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, 1},
        {"directory inside the header", {'I', 'I', 42, 0, 2, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0}, 1},
        {"directory cut in its count", {'I', 'I', 42, 0, 8, 0, 0, 0, 1}, 1},
        {"entry cut short", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6}, 1},
        {"no entries", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"other tags only", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x10, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0}, 1},
        {"value 0", Little(0), 1},
        {"value 9", Little(9), 1},
        {"value 0x0106 read big-endian", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12, 0, 3, 0, 0, 0, 1, 1, 6, 0, 0}, 1},
        {"no values", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 0, 0, 0, 0, 6, 0, 0, 0}, 1},
        {"a LONG of 9", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 4, 0, 1, 0, 0, 0, 9, 0, 0, 0}, 1},
        {"a LONG past 16 bits", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 4, 0, 1, 0, 0, 0, 6, 0, 1, 0}, 1},
        {"an ASCII value", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 2, 0, 2, 0, 0, 0, '6', 0, 0, 0}, 1},
        {"values past the end",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 3, 0, 0, 0, 0xF0, 0, 0, 0, 0, 0, 0, 0}, 1},
        // As the peers read it: a LONG, and the first of several values,
        // in the field or at the offset it holds.
        {"a LONG", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 4, 0, 1, 0, 0, 0, 6, 0, 0, 0}, 6},
        {"a LONG, big-endian", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12, 0, 4, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0}, 7},
        {"two SHORTs", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 2, 0, 0, 0, 6, 0, 3, 0}, 6},
        {"three SHORTs at an offset",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 3, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0, 8, 0, 1, 0, 1, 0}, 8},
        {"two LONGs at an offset, big-endian",
         {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12, 0, 4, 0, 0, 0, 2, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1}, 5},
        {"a LONG after a SHORT of another tag", {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0x13, 1, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                                                  0x12, 1, 4, 0, 1, 0, 0, 0, 3, 0, 0, 0}, 3},
        // Only IFD0 counts: the next directory (a thumbnail's) is not read.
        {"only in IFD1",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 14, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}, 1},
        // Entries are read while they lie whole in the block.
        {"directory counting more entries than the block holds",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0x0F, 1, 2, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0,
          0x12, 1, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0},
         8},
        {"after other tags",
         {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2, 1, 0x10, 0, 2, 0, 0, 0, 4, 'a', 'b', 'c', 0,
          1, 0x12, 0, 3, 0, 0, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0},
         5},
        {"the first of two", {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0,
                              0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExifOrientationOfTiff(c.tiff.data(), c.tiff.size()), c.expected) << c.what;
        const Bytes marker = App1(c.tiff);
        EXPECT_EQ(ExifOrientationOfApp1(marker.data(), marker.size()), c.expected) << c.what << " (APP1)";
    }
    EXPECT_EQ(ExifOrientationOfTiff(nullptr, 0), 1);
    // APP1 blocks need the identifier in full.
    for (const Bytes& marker : {Bytes{'E', 'x', 'i', 'f', 0}, Bytes{'E', 'x', 'i', 'f', 0, 1, 'I', 'I', 42, 0},
                                Little(6), Bytes{'e', 'x', 'i', 'f', 0, 0}}) {
        EXPECT_EQ(ExifOrientationOfApp1(marker.data(), marker.size()), 1);
    }
    const Bytes identifierOnly = App1({});
    EXPECT_EQ(ExifOrientationOfApp1(identifierOnly.data(), identifierOnly.size()), 1);
}

// A 3 x 2 picture whose pixels are 'a' to 'f', row by row.
//   a b c
//   d e f
TBitmap Letters(TPixelFormat format)
{
    TBitmap b(3, 2, format);
    const int bytes = BitsPerPixel(format) / 8;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int i = 0; i < bytes; ++i)
                b.ScanLine(y)[x * bytes + i] = std::uint8_t('a' + y * 3 + x + (i == 0 ? 0 : 32 * i));
    return b;
}

std::string Rows(const TBitmap& b)
{
    const int bytes = BitsPerPixel(b.PixelFormat()) / 8;
    std::string s;
    for (int y = 0; y < b.Height(); ++y) {
        if (y > 0)
            s += '/';
        for (int x = 0; x < b.Width(); ++x) {
            s += char(b.ScanLine(y)[x * bytes]);
            for (int i = 1; i < bytes; ++i)
                EXPECT_EQ(b.ScanLine(y)[x * bytes + i], b.ScanLine(y)[x * bytes] + 32 * i) << "a pixel split";
        }
    }
    return s;
}

// Each value as EXIF defines it: where the stored first row and first
// column are seen.
TEST(Orientation, TurnsAndMirrorsAsEachValueSays)
{
    struct Case {
        int value;
        const char* seen;
    };
    const Case cases[] = {
        {1, "abc/def"}, // first row on top, first column on the left
        {2, "cba/fed"}, // first row on top, first column on the right
        {3, "fed/cba"}, // first row at the bottom, first column on the right
        {4, "def/abc"}, // first row at the bottom, first column on the left
        {5, "ad/be/cf"}, // first row on the left, first column on top
        {6, "da/eb/fc"}, // first row on the right, first column on top
        {7, "fc/eb/da"}, // first row on the right, first column at the bottom
        {8, "cf/be/ad"}, // first row on the left, first column at the bottom
        {0, "abc/def"}, {9, "abc/def"},
    };
    for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf8bit, TPixelFormat::pf32bit}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("orientation " + std::to_string(c.value) + ", " +
                         std::to_string(BitsPerPixel(format)) + " bits");
            const TBitmap stored = Letters(format);
            const TBitmap seen = Oriented(stored, OrientationOf(c.value));
            EXPECT_EQ(Rows(seen), c.seen);
            EXPECT_EQ(seen.PixelFormat(), format);
            // The stored picture given in is never changed through a copy.
            EXPECT_EQ(Rows(stored), "abc/def");
        }
    }
    // Larger than a tile, odd sides: every pixel lands once.
    TBitmap large(131, 70, TPixelFormat::pf24bit);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 131; ++x) {
            large.ScanLine(y)[3 * x] = std::uint8_t(x);
            large.ScanLine(y)[3 * x + 1] = std::uint8_t(y);
        }
    const TBitmap right = Oriented(large, TOrientation::TurnedRight);
    ASSERT_EQ(right.Width(), 70);
    ASSERT_EQ(right.Height(), 131);
    for (int y = 0; y < 131; ++y)
        for (int x = 0; x < 70; ++x) {
            ASSERT_EQ(right.ScanLine(y)[3 * x], y);
            ASSERT_EQ(right.ScanLine(y)[3 * x + 1], 69 - x);
        }
    EXPECT_TRUE(Oriented(TBitmap(), TOrientation::TurnedLeft).Empty());
}

// A part read from the stored picture and then turned is the same part of
// the turned whole picture, pixel for pixel and in place: what the window's
// loading relies on when it asks a reader for the stored part.
TEST(Orientation, APartTurnsIntoThePartOfTheTurnedPicture)
{
    constexpr int kWidth = 13, kHeight = 7;
    TBitmap stored(kWidth, kHeight, TPixelFormat::pf24bit);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            stored.ScanLine(y)[3 * x] = std::uint8_t(x);
            stored.ScanLine(y)[3 * x + 1] = std::uint8_t(y);
        }
    // Seen parts, given for a picture of the seen size.
    const TRect parts[] = {Rect(0, 0, 1, 1), Rect(2, 1, 5, 6), Rect(1, 3, 6, 4), Rect(0, 0, 13, 13),
                           Rect(3, 3, 3, 5)};
    for (int value = 1; value <= 8; ++value) {
        const TOrientation o = OrientationOf(value);
        const TBitmap seenWhole = Oriented(stored, o);
        for (const TRect& asked : parts) {
            SCOPED_TRACE("orientation " + std::to_string(value) + ", part (" + std::to_string(asked.Left) + ", " +
                         std::to_string(asked.Top) + ")-(" + std::to_string(asked.Right) + ", " +
                         std::to_string(asked.Bottom) + ")");
            const TPartRequest request = [asked](int, int) { return asked; };
            const TRect seenPart = PartOf(request, seenWhole.Width(), seenWhole.Height());
            const TRect storedPart = PartOf(StoredPartRequest(request, o), kWidth, kHeight);
            EXPECT_EQ(SeenRectOf(storedPart, o, kWidth, kHeight), seenPart);
            if (seenPart.Empty()) {
                EXPECT_TRUE(storedPart.Empty());
                continue;
            }
            const TBitmap turnedPart = Oriented(stored.Part(storedPart), o);
            const TBitmap expected = seenWhole.Part(seenPart);
            ASSERT_EQ(turnedPart.PictureWidth(), seenWhole.Width());
            ASSERT_EQ(turnedPart.PictureHeight(), seenWhole.Height());
            ASSERT_EQ(turnedPart.PartLeft(), seenPart.Left);
            ASSERT_EQ(turnedPart.PartTop(), seenPart.Top);
            ASSERT_EQ(turnedPart.Width(), expected.Width());
            ASSERT_EQ(turnedPart.Height(), expected.Height());
            const std::size_t rowBytes = 3 * std::size_t(expected.Width());
            for (int y = 0; y < expected.Height(); ++y)
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(turnedPart.ScanLine(y)), rowBytes),
                          std::string(reinterpret_cast<const char*>(expected.ScanLine(y)), rowBytes))
                    << "row " << y;
        }
    }
}

} // namespace
} // namespace porumeka
