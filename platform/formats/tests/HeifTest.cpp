// The HEIF reader against libheif's own tool: every sample decodes to the
// pixels heif-convert writes (read back with netpbm's pngtopnm and put over
// white here), or fails where heif-convert fails. The samples are made with
// libheif's encoders (testing/HeifSamples), grids box by box.
#include "platform/formats/Heif.h"
#include "platform/pictures/Bitmap.h"
#include "platform/pictures/RowSink.h"
#include "platform/system/Exception.h"
#include "testing/Files.h"
#include "testing/SamplesHeif.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace porumeka {
namespace {

using samples::Bytes;
using samples::HeifCodec;
using samples::HeifFile;
using samples::HeifGrid;

bool HaveTools()
{
    return ::access("/usr/bin/heif-convert", X_OK) == 0 && ::access("/usr/bin/pngtopnm", X_OK) == 0;
}

bool Run(const std::string& command)
{
    const int status = std::system((command + " 2>/dev/null").c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One sample of a PNM picture at 8 or 16 bits.
unsigned SampleAt(const samples::PnmPicture& p, std::size_t i)
{
    return p.maxval > 255 ? unsigned(p.samples[2 * i]) << 8 | p.samples[2 * i + 1] : p.samples[i];
}

// What heif-convert makes of `file`, put over white and rounded to 8 bits
// as blue, green, red rows (no padding); `ok` false where it fails.
struct Reference {
    bool ok = false;
    int width = 0;
    int height = 0;
    bool wide = false; // its PNG had 16-bit samples
    Bytes bgr;
};

Reference HeifConvert(const Bytes& file)
{
    samples::ScratchFolder scratch("heif");
    samples::WriteBytes(scratch.File("in.heic"), file);
    Reference r;
    if (!Run("heif-convert " + scratch.File("in.heic") + " " + scratch.File("out.png") + " >/dev/null") ||
        !Run("pngtopnm " + scratch.File("out.png") + " >" + scratch.File("out.ppm")))
        return r;
    const bool alpha = Run("pngtopnm -alpha " + scratch.File("out.png") + " >" + scratch.File("alpha.pgm"));
    const samples::PnmPicture colour = samples::ParsePnm(samples::ReadBytes(scratch.File("out.ppm")));
    const samples::PnmPicture a =
        alpha ? samples::ParsePnm(samples::ReadBytes(scratch.File("alpha.pgm"))) : samples::PnmPicture{};
    // pngtopnm -alpha writes an opaque alpha for a picture without one.
    const unsigned m = unsigned(colour.maxval);
    r.ok = colour.channels == 3;
    r.width = colour.width;
    r.height = colour.height;
    r.wide = m > 255;
    for (std::size_t p = 0; p < std::size_t(r.width) * std::size_t(r.height); ++p) {
        const unsigned alphaValue = a.channels == 1 ? SampleAt(a, p) * m / unsigned(a.maxval) : m;
        for (int c = 2; c >= 0; --c) {
            const unsigned v = SampleAt(colour, 3 * p + std::size_t(c));
            const unsigned mixed = (v * alphaValue + m * (m - alphaValue) + m / 2) / m;
            r.bgr.push_back(static_cast<std::uint8_t>((mixed * 255 + m / 2) / m));
        }
    }
    return r;
}

// The largest difference between the reader's picture and the reference;
// -1 when their sizes differ.
int Difference(const TBitmap& b, const Reference& r)
{
    if (b.Width() != r.width || b.Height() != r.height)
        return -1;
    int worst = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < 3 * b.Width(); ++x)
            worst = std::max(worst, std::abs(int(b.ScanLine(y)[x]) - int(r.bgr[std::size_t(y) * 3 * std::size_t(b.Width()) + std::size_t(x)])));
    return worst;
}

TBitmap Read(const Bytes& file, TPartRequest part = nullptr)
{
    TBitmapSink sink;
    ReadHeif(file.data(), file.size(), sink, part);
    return sink.Take();
}

TEST(HeifReader, GivesThePixelsOfHeifConvertOrFailsWhereItFails)
{
    if (!HaveTools())
        GTEST_SKIP() << "libheif-examples or netpbm is not installed";
    for (const samples::Sample& s : samples::HeifSamples()) {
        SCOPED_TRACE(s.name);
        const Reference reference = HeifConvert(s.bytes);
        if (!reference.ok) {
            EXPECT_THROW(Read(s.bytes), EHEIF);
            continue;
        }
        const TBitmap picture = Read(s.bytes);
        // Past 8 bits heif-convert widens the samples to 16 by repeating
        // their bits, which puts a level on the other side of a rounding
        // now and then.
        EXPECT_LE(Difference(picture, reference), reference.wide ? 1 : 0);
        EXPECT_EQ(picture.PixelFormat(), TPixelFormat::pf24bit);
    }
}

TEST(HeifReader, TurnsAndMirrorsAsTheFileSaysInEveryOrientationAndGrid)
{
    if (!HaveTools())
        GTEST_SKIP() << "libheif-examples or netpbm is not installed";
    for (HeifCodec codec : {HeifCodec::Hevc, HeifCodec::Av1})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::to_string(orientation) + (codec == HeifCodec::Hevc ? " heic" : " avif"));
            HeifFile single;
            single.codec = codec;
            single.width = 48;
            single.height = 32;
            single.orientation = orientation;
            HeifGrid grid;
            grid.codec = codec;
            grid.columns = 3;
            grid.rows = 2;
            grid.outputWidth = 150;
            grid.outputHeight = 100;
            grid.orientation = orientation;
            const std::pair<Bytes, int> files[] = {{samples::EncodeHeif(single), 48},
                                                   {samples::EncodeHeifGrid(grid), 150}};
            for (const auto& [file, storedWidth] : files) {
                const Reference reference = HeifConvert(file);
                ASSERT_TRUE(reference.ok);
                const TBitmap picture = Read(file);
                EXPECT_EQ(Difference(picture, reference), 0);
                // The stored width is seen as the height where the turn swaps the sides.
                EXPECT_EQ(orientation >= 5 ? picture.Height() : picture.Width(), storedWidth);
            }
        }
}

TEST(HeifReader, APartIsThatPartOfTheWholePicture)
{
    HeifGrid grid;
    grid.columns = 3;
    grid.rows = 3;
    grid.outputWidth = 180;
    grid.outputHeight = 170;
    grid.orientation = 6;
    const Bytes file = samples::EncodeHeifGrid(grid);
    const TBitmap whole = Read(file);
    for (const TRect& want : {Rect(10, 20, 90, 100), Rect(0, 0, 170, 180), Rect(160, 170, 400, 400), TRect()}) {
        const TBitmap part = Read(file, [want](int, int) { return want; });
        const TRect got = PartOf([want](int, int) { return want; }, whole.Width(), whole.Height());
        EXPECT_EQ(part.PictureWidth(), whole.Width());
        EXPECT_EQ(part.PictureHeight(), whole.Height());
        ASSERT_EQ(part.Width(), got.Width());
        ASSERT_EQ(part.Height(), got.Height());
        for (int y = 0; y < part.Height(); ++y)
            EXPECT_EQ(0, std::memcmp(part.ScanLine(y), whole.ScanLine(y + got.Top) + 3 * got.Left,
                                     3 * std::size_t(part.Width())));
    }
}

TEST(HeifReader, CarriesTheEmbeddedProfileToTheSink)
{
    const Bytes profile = {0, 1, 2, 3, 4, 5, 6, 7, 'a', 'c', 's', 'p'};
    HeifFile f;
    f.iccProfile = profile;
    struct Probe : TRowSink {
        TBitmapSink Bitmaps;
        std::vector<std::uint8_t> Profile;
        void Start(const TRowLayout& layout) override
        {
            Profile = layout.IccProfile;
            Bitmaps.Start(layout);
        }
        std::uint8_t* RowBuffer(int y) override { return Bitmaps.RowBuffer(y); }
        void PutRows(int first, int count, std::uint8_t* const* rows) override { Bitmaps.PutRows(first, count, rows); }
        void Finish() override {}
    } probe;
    const Bytes file = samples::EncodeHeif(f);
    ReadHeif(file.data(), file.size(), probe);
    EXPECT_EQ(probe.Profile, profile);
    HeifGrid grid;
    grid.iccProfile = profile;
    const Bytes gridFile = samples::EncodeHeifGrid(grid);
    ReadHeif(gridFile.data(), gridFile.size(), probe);
    EXPECT_EQ(probe.Profile, profile);
}

TEST(HeifReader, SizesPastTheLimitsFailBeforeDecoding)
{
    const Bytes plain = samples::EncodeHeif(HeifFile{});
    struct Case {
        const char* name;
        Bytes file;
        bool outOfMemory; // the picture limit, else libheif's own refusal
    };
    HeifGrid huge; // 2 x 2 tiles of 64 x 64 declaring a 30000 x 30000 picture
    huge.outputWidth = 30000;
    huge.outputHeight = 30000;
    HeifGrid absurd = huge;
    absurd.outputWidth = absurd.outputHeight = 0x7FFFFFFF;
    const Case cases[] = {
        {"ispe past libheif's sides", samples::WithHeifImageSize(plain, 40000, 40000), true},
        {"ispe of 2^31 - 1", samples::WithHeifImageSize(plain, 0x7FFFFFFF, 0x7FFFFFFF), true},
        {"grid past the picture limit", samples::EncodeHeifGrid(huge), true},
        {"grid of absurd size", samples::EncodeHeifGrid(absurd), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Read(c.file);
            ADD_FAILURE() << "read";
        } catch (const EOutOfMemory&) {
            EXPECT_TRUE(c.outOfMemory);
        } catch (const EHEIF& e) {
            EXPECT_FALSE(c.outOfMemory) << e.Message();
            EXPECT_EQ(std::string(e.Message()).rfind("HEIF エラー: ", 0), 0u);
        }
    }
}

// Grids libheif 1.15 would put together with holes, which it leaves as its
// memory held: refused before a tile is decoded, each with its reason.
TEST(HeifReader, GridsWhoseTilesDontFitAreRefused)
{
    HeifGrid uncovered; // 2 x 2 tiles of 64 x 64 declaring 129 x 128
    uncovered.outputWidth = 129;
    uncovered.outputHeight = 128;
    HeifGrid small; // libheif's encoder makes a 16 x 16 tile 64 x 64, cropped
    small.tileWidth = small.tileHeight = 16;
    // The tiles' ispe box, the first in the file, renamed: the tiles have
    // no size.
    Bytes unsized = samples::EncodeHeifGrid(HeifGrid{});
    std::memcpy(&unsized[samples::HeifBoxOffset(unsized, "ispe") + 4], "ispf", 4);
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {"tiles short of the picture", samples::EncodeHeifGrid(uncovered), "the grid's tiles don't cover its picture"},
        {"cropped tiles", samples::EncodeHeifGrid(small), "a tile of the grid is turned or cropped"},
        {"tiles without a size", unsized, "a tile of the grid has no size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Read(c.file);
            ADD_FAILURE() << "read";
        } catch (const EHEIF& e) {
            EXPECT_EQ(e.Message(), EHEIF(c.reason).Message());
        }
    }
    // The tiles as they should be, and cropped by the grid: read.
    HeifGrid cropped;
    cropped.outputWidth = 100;
    cropped.outputHeight = 65;
    EXPECT_EQ(Read(samples::EncodeHeifGrid(cropped)).Width(), 100);
}

TEST(HeifReader, WhatIsNotHeifFailsWithLibheifsText)
{
    for (const Bytes& file : {Bytes{}, Bytes{'B', 'M', 0, 0}, Bytes(100, 0xFF)}) {
        try {
            Read(file);
            ADD_FAILURE() << "read";
        } catch (const EHEIF& e) {
            EXPECT_GT(e.Message().size(), std::string("HEIF エラー: ").size());
        }
    }
}

} // namespace
} // namespace porumeka
