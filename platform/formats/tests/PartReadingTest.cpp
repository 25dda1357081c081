// The readers asked for part of a picture: the part's pixels are the bytes
// the whole picture has there, and a file that fails fails alike, for every
// form the readers take, whole, cut short and damaged.
#include "platform/formats/BmpReader.h"
#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"
#include "platform/formats/Jpeg.h"
#include "platform/formats/Png.h"
#include "platform/formats/WebP.h"
#include "platform/pictures/RowSink.h"
#include "testing/Files.h"
#include "testing/Samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace porumeka {
namespace {

using samples::Bytes;
using samples::Sample;

// Parts in the middle, at every edge, past the picture, and none at all.
struct Request {
    const char* name;
    TPartRequest part;
};
const Request kRequests[] = {
    {"centre", [](int w, int h) { return Rect(w / 3, h / 4, w - w / 5, h - h / 3); }},
    {"left and bottom edges", [](int w, int h) { return Rect(0, h / 2, w / 2 + 1, h); }},
    {"top and right edges", [](int w, int h) { return Rect(w / 2 - 1, 0, w, h / 3 + 1); }},
    {"past the picture", [](int w, int h) { return Rect(-5, -5, w + 5, h + 5); }},
    {"one pixel", [](int w, int h) { return Rect(w / 2, h / 2, w / 2 + 1, h / 2 + 1); }},
    {"nothing", [](int, int) { return TRect(); }},
};

// About what a window shows, for pictures far larger than it.
TRect WindowSized(int w, int h)
{
    return Rect(w / 2 - 277, h / 2 - 276, w / 2 + 277, h / 2 + 277);
}

// What a read made: the exception's message, or the bitmap's place in its
// picture, its format, palette, masks and the pixel bytes of every row.
std::string Outcome(const std::function<TBitmap()>& read)
{
    try {
        const TBitmap b = read();
        std::string s = std::to_string(int(b.PixelFormat())) + " " + std::to_string(b.PictureWidth()) + "x" +
                        std::to_string(b.PictureHeight()) + " part " + std::to_string(b.PartLeft()) + "," +
                        std::to_string(b.PartTop()) + " " + std::to_string(b.Width()) + "x" +
                        std::to_string(b.Height());
        if (b.Empty())
            return s;
        s += " palette ";
        for (const TRGBQuad& q : b.Palette())
            s += {char(q.rgbBlue), char(q.rgbGreen), char(q.rgbRed)};
        const TBitMasks m = b.Masks();
        s += " masks " + std::to_string(m.Red) + "," + std::to_string(m.Green) + "," + std::to_string(m.Blue) + ":";
        // The pixels' bytes; of the last, only the bits that are pixels.
        const std::size_t bits = std::size_t(b.Width()) * std::size_t(BitsPerPixel(b.PixelFormat()));
        const std::size_t used = (bits + 7) / 8;
        const std::uint8_t last = std::uint8_t(0xFF00u >> (bits % 8 ? bits % 8 : 8));
        for (int y = 0; y < b.Height(); ++y) {
            std::string row(reinterpret_cast<const char*>(b.ScanLine(y)), used);
            row.back() = char(row.back() & last);
            s += row;
        }
        return s;
    } catch (const Exception& e) {
        return "failure: " + e.Message();
    }
}

// The file's bytes whole and cut short at a few places, and with a run of
// bytes overwritten in the middle.
std::vector<Sample> WithDamage(const std::vector<Sample>& files)
{
    std::vector<Sample> out;
    for (const Sample& f : files) {
        out.push_back(f);
        for (const std::size_t percent : {30u, 60u, 90u})
            out.push_back({f.name + "-cut" + std::to_string(percent), samples::Truncated(f.bytes, f.bytes.size() * percent / 100)});
        out.push_back({f.name + "-damaged", samples::Patched(f.bytes, f.bytes.size() * 2 / 3, Bytes(8, 0xA5))});
    }
    return out;
}

// A file of the scratch folder of this run, removed with it at the end.
std::string WriteFile(const std::string& name, const Bytes& bytes)
{
    static const samples::ScratchFolder scratch("part");
    return scratch.Write(name, bytes);
}

// Pictures large enough that a part leaves whole rows and columns out on
// every side, odd sizes and odd columns for the packed depths.
std::vector<Sample> LargeBmps()
{
    std::vector<Sample> s;
    for (const int bits : {1, 4, 8, 16, 24, 32})
        for (const bool topDown : {false, true}) {
            samples::BmpFile f;
            f.width = 301;
            f.height = topDown ? -203 : 203;
            f.bitCount = std::uint16_t(bits);
            if (bits <= 8)
                f.palette = samples::BmpPalette(1 << bits);
            f.pixels = samples::BmpRows(301, 203, bits);
            s.push_back({std::to_string(bits) + "bit" + (topDown ? "-top-down" : ""), f.Build()});
        }
    // Run-length rows of every kind of step: encoded runs, absolute runs,
    // deltas across the part, line ends.
    for (const bool four : {false, true}) {
        samples::BmpFile f;
        f.width = 157;
        f.height = 103;
        f.bitCount = four ? 4 : 8;
        f.compression = four ? samples::kBiRle4 : samples::kBiRle8;
        f.palette = samples::BmpPalette(four ? 16 : 256);
        for (int y = 0; y < 103; ++y) {
            for (int x = 0; x < 157;) {
                const int n = std::min(157 - x, 3 + (x * 7 + y) % 40);
                if ((x + y) % 3 == 0) {
                    f.pixels.insert(f.pixels.end(), {std::uint8_t(n), std::uint8_t(x * 5 + y)});
                } else if ((x + y) % 3 == 1 && n >= 3) {
                    f.pixels.insert(f.pixels.end(), {0, std::uint8_t(n)});
                    const int bytes = four ? (n + 1) / 2 : n;
                    for (int i = 0; i < bytes; ++i)
                        f.pixels.push_back(std::uint8_t(i * 29 + y));
                    if (bytes & 1)
                        f.pixels.push_back(0);
                } else {
                    const int dx = std::min(n, 157 - x);
                    f.pixels.insert(f.pixels.end(), {0, 2, std::uint8_t(dx), std::uint8_t(y % 7 == 0)});
                    if (y % 7 == 0)
                        break;
                }
                x += n;
            }
            f.pixels.insert(f.pixels.end(), {0, 0});
        }
        f.pixels.insert(f.pixels.end(), {0, 1});
        s.push_back({four ? "rle4" : "rle8", f.Build()});
    }
    return s;
}

TEST(PartReading, BmpPartsAreTheWholePicturesPixels)
{
    std::vector<Sample> files = samples::BmpSamples();
    for (Sample& s : LargeBmps())
        files.push_back(std::move(s));
    for (const Sample& f : WithDamage(files))
        for (const Request& r : kRequests) {
            const Bytes& b = f.bytes;
            const std::string whole = Outcome([&] {
                const TBitmap picture = ReadBmp(b.data(), b.size());
                return picture.Part(PartOf(r.part, picture.Width(), picture.Height()));
            });
            EXPECT_EQ(Outcome([&] { return ReadBmp(b.data(), b.size(), r.part); }), whole)
                << f.name << ", " << r.name;
            // Past the first block the file reader reads rows at their
            // offsets; the file padded there must read the same.
            Bytes padded = b;
            if (padded.size() < 80 * 1024)
                padded.resize(80 * 1024, 0x5A);
            const std::string path = WriteFile("part.bmp", padded);
            EXPECT_EQ(Outcome([&] { return LoadBmpFile(path, r.part); }),
                      Outcome([&] { return ReadBmp(padded.data(), padded.size(), r.part); }))
                << f.name << " from a file, " << r.name;
            // And the file exactly as it is.
            const std::string exact = WriteFile("exact.bmp", b);
            EXPECT_EQ(Outcome([&] { return LoadBmpFile(exact, r.part); }), whole) << f.name << " from a file, " << r.name;
            std::remove(path.c_str());
            std::remove(exact.c_str());
        }
}

TEST(PartReading, BmpPartsOfPicturesPastTheWholeLimit)
{
    // 30000 x 20000 at 24 bits is 1.8 GB, past the whole picture's limit;
    // a part of it loads, pixels the file doesn't hold zero.
    samples::BmpFile f;
    f.width = 30000;
    f.height = 20000;
    f.pixels = Bytes(90000 * 3, 0x40);
    const Bytes b = f.Build();
    const TPartRequest centre = WindowSized;
    EXPECT_THROW(ReadBmp(b.data(), b.size()), EOutOfMemory);
    const TBitmap part = ReadBmp(b.data(), b.size(), centre);
    EXPECT_EQ(part.PictureWidth(), 30000);
    EXPECT_EQ(part.Width(), 554);
    f.width = 40000;
    f.height = 30000;
    const Bytes tooMany = f.Build();
    EXPECT_THROW(ReadBmp(tooMany.data(), tooMany.size(), centre), EOutOfMemory);
}

// Larger JPEGs: parts that leave blocks out on every side, at each sampling
// and coding, and progressive files cut short, whose block smoothing reaches
// furthest across the edge of a part.
std::vector<Sample> LargeJpegs()
{
    std::vector<Sample> s;
    const std::vector<std::vector<std::pair<int, int>>> samplings = {{}, {{1, 1}}, {{2, 1}}, {{1, 2}}, {{4, 1}},
                                                                     {{3, 2}, {1, 1}, {1, 2}}};
    int n = 0;
    for (const auto& sampling : samplings) {
        samples::JpegFile f;
        f.width = 331;
        f.height = 217;
        f.sampling = sampling;
        s.push_back({"sampling-" + std::to_string(n), samples::EncodeJpeg(f)});
        f.progressive = true;
        s.push_back({"progressive-sampling-" + std::to_string(n++), samples::EncodeJpeg(f)});
    }
    samples::JpegFile gray;
    gray.width = 290;
    gray.height = 181;
    gray.input = samples::kJcsGray;
    gray.components = 1;
    s.push_back({"gray", samples::EncodeJpeg(gray)});
    gray.progressive = true;
    s.push_back({"gray-progressive", samples::EncodeJpeg(gray)});
    samples::JpegFile other;
    other.width = 270;
    other.height = 190;
    other.restartRows = 2;
    s.push_back({"restarts", samples::EncodeJpeg(other)});
    other.restartRows = 0;
    other.arithmetic = true;
    s.push_back({"arithmetic", samples::EncodeJpeg(other)});
    samples::JpegFile cmyk;
    cmyk.width = 250;
    cmyk.height = 170;
    cmyk.input = samples::kJcsCmyk;
    cmyk.components = 4;
    cmyk.stored = samples::kJcsYcck;
    s.push_back({"ycck", samples::EncodeJpeg(cmyk)});
    return s;
}

TEST(PartReading, JpegPartsAreTheWholeDecodesPixels)
{
    std::vector<Sample> files = samples::JpegSamples();
    for (Sample& s : LargeJpegs())
        files.push_back(std::move(s));
    for (const Sample& f : WithDamage(files))
        for (const TScreenKind screen : {TScreenKind::TrueColour, TScreenKind::Palette})
            for (const Request& r : kRequests) {
                const std::string whole = Outcome([&] {
                    TJPEGImage jpeg;
                    jpeg.LoadFromBytes(f.bytes);
                    const TBitmap picture = jpeg.ToBitmap(screen);
                    return picture.Part(PartOf(r.part, picture.Width(), picture.Height()));
                });
                const std::string part = Outcome([&] {
                    TJPEGImage jpeg;
                    jpeg.LoadFromBytes(f.bytes);
                    TBitmapSink sink;
                    TCutSink cut(sink, r.part);
                    jpeg.Decode(cut, screen, r.part);
                    return sink.Take();
                });
                EXPECT_EQ(part, whole) << f.name << (screen == TScreenKind::Palette ? " on a palette screen, " : ", ")
                                       << r.name;
            }
}

TEST(PartReading, JpegPartsOfPicturesPastTheWholeLimit)
{
    // A frame header of 30000 x 20000 over a small picture's data: past the
    // whole decode's limit, and a part of it decodes (what the data doesn't
    // reach as libjpeg fills it). Past the bound on work both refuse.
    const Bytes small = samples::EncodeJpeg(samples::JpegFile{});
    const TPartRequest centre = WindowSized;
    struct Case { int width, height; bool partLoads; };
    const Case cases[] = {{30000, 20000, true}, {32768, 32768, true}, {40000, 30000, false}};
    for (const Case& c : cases) {
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(samples::WithJpegFrameSize(small, c.width, c.height));
        EXPECT_THROW(jpeg.ToBitmap(TScreenKind::TrueColour), EOutOfMemory) << c.width << "x" << c.height;
        TBitmapSink sink;
        if (!c.partLoads) {
            EXPECT_THROW(jpeg.Decode(sink, TScreenKind::TrueColour, centre), EOutOfMemory) << c.width << "x" << c.height;
            continue;
        }
        jpeg.Decode(sink, TScreenKind::TrueColour, centre);
        EXPECT_EQ(sink.Bitmap().PictureWidth(), c.width);
        EXPECT_EQ(sink.Bitmap().PictureHeight(), c.height);
        EXPECT_EQ(sink.Bitmap().PartLeft(), c.width / 2 - 277);
    }
}

// Larger PNGs, of which a part leaves rows and columns out on every side:
// each way libpng delivers rows, interlaced or not, with alpha or without.
std::vector<Sample> LargePngs()
{
    std::vector<Sample> s;
    struct Kind { const char* name; int colourType, bitDepth; };
    for (const Kind& k : {Kind{"rgb", samples::kPngRgb, 8}, Kind{"rgba-16", samples::kPngRgba, 16},
                          Kind{"palette-4", samples::kPngPalette, 4}, Kind{"gray-alpha", samples::kPngGrayAlpha, 8}})
        for (const bool interlaced : {false, true}) {
            samples::PngFile f;
            f.width = 301;
            f.height = 203;
            f.colourType = k.colourType;
            f.bitDepth = k.bitDepth;
            f.interlaced = interlaced;
            s.push_back({std::string(k.name) + (interlaced ? "-interlaced" : ""), samples::EncodePng(f)});
        }
    return s;
}

// Larger WebPs: lossy ones at odd sizes, whose chroma the crop must meet
// as the whole decode does, lossless ones, with alpha and without, and an
// animation whose first frame covers part of its canvas.
std::vector<Sample> LargeWebPs()
{
    std::vector<Sample> s;
    for (const bool lossless : {false, true})
        for (const bool alpha : {false, true}) {
            samples::WebPFile f;
            f.width = 301;
            f.height = 203;
            f.lossless = lossless;
            f.alpha = alpha;
            s.push_back({std::string(lossless ? "lossless" : "lossy") + (alpha ? "-alpha" : ""), samples::EncodeWebP(f)});
        }
    samples::WebPFile frame;
    frame.width = 171;
    frame.height = 97;
    samples::WebPFile second;
    second.width = 301;
    second.height = 203;
    s.push_back({"animated", samples::WebPAnimation(301, 203, {{samples::EncodeWebP(frame), 62, 44},
                                                               {samples::EncodeWebP(second), 0, 0}})});
    return s;
}

// Reads `bytes` with the reader `Reader`, whole and cut to `part`.
template <typename Reader>
std::string ReadOutcome(const Bytes& bytes, const TPartRequest& part)
{
    return Outcome([&] {
        Reader reader(bytes.data(), bytes.size());
        return ReadStoredPicture(reader, part).Pixels;
    });
}

template <typename Reader>
std::string WholeOutcome(const Bytes& bytes, const TPartRequest& part)
{
    return Outcome([&] {
        Reader reader(bytes.data(), bytes.size());
        const TBitmap picture = ReadStoredPicture(reader).Pixels;
        return picture.Part(PartOf(part, picture.Width(), picture.Height()));
    });
}

TEST(PartReading, PngPartsAreTheWholePicturesPixels)
{
    std::vector<Sample> files = samples::PngSamples();
    for (Sample& s : LargePngs())
        files.push_back(std::move(s));
    for (const Sample& f : WithDamage(files))
        for (const Request& r : kRequests)
            EXPECT_EQ(ReadOutcome<TPngReader>(f.bytes, r.part), WholeOutcome<TPngReader>(f.bytes, r.part))
                << f.name << ", " << r.name;
}

TEST(PartReading, WebPPartsAreTheWholePicturesPixels)
{
    std::vector<Sample> files = samples::WebPSamples();
    for (Sample& s : LargeWebPs())
        files.push_back(std::move(s));
    for (const Sample& f : WithDamage(files))
        for (const Request& r : kRequests)
            EXPECT_EQ(ReadOutcome<TWebPReader>(f.bytes, r.part), WholeOutcome<TWebPReader>(f.bytes, r.part))
                << f.name << ", " << r.name;
}

} // namespace
} // namespace porumeka
