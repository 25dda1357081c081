// Embedded ICC profiles, read from each format and converted by the colour
// stage, against an independent path: the format's own tool decodes the
// file (djpeg with the program's settings, pngtopnm, dwebp, heif-convert)
// and Python's
// imaging library converts its pixels with the same profile (ImageCms,
// relative colorimetric with black-point compensation). Files are made in
// the test with Display P3, Adobe RGB and gray profiles; a broken profile
// leaves the picture as it is.
#include "platform/formats/Heif.h"
#include "platform/formats/Jpeg.h"
#include "platform/formats/Png.h"
#include "platform/formats/WebP.h"
#include "platform/pictures/ColourProfile.h"
#include "platform/pictures/RowSink.h"
#include "testing/Files.h"
#include "testing/Samples.h"
#include "testing/SamplesHeif.h"
#include "testing/SamplesProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace porumeka {
namespace {

using samples::Bytes;

bool Have(const char* tool)
{
    return ::access(tool, X_OK) == 0;
}

bool HavePil()
{
    return Have("/usr/bin/python3") && std::system("/usr/bin/python3 -c 'from PIL import ImageCms' 2>/dev/null") == 0;
}

// Runs `pipeline` (bash, $IN the file, $D the scratch folder), which leaves
// an 8-bit P6 in $D/out.ppm; then, with a profile, converts it with PIL.
// Returns the pixels as blue, green, red rows, empty on any failure.
Bytes Reference(const Bytes& file, const std::string& pipeline, const Bytes& profile, int& width, int& height)
{
    samples::ScratchFolder scratch("profile");
    samples::WriteBytes(scratch.File("in"), file);
    samples::WriteBytes(scratch.File("in.icc"), profile);
    std::string command = "IN=" + scratch.File("in") + " D=" + scratch.Path() + " bash -c 'set -e; " + pipeline + "'";
    if (!profile.empty())
        command += " && /usr/bin/python3 -c \"import io, sys\n"
                   "from PIL import Image, ImageCms\n"
                   "d = sys.argv[1]\n"
                   "im = Image.open(d + '/out.ppm')\n"
                   "src = ImageCms.ImageCmsProfile(io.BytesIO(open(d + '/in.icc', 'rb').read()))\n"
                   "out = ImageCms.profileToProfile(im, src, ImageCms.createProfile('sRGB'),\n"
                   "    renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC, outputMode='RGB',\n"
                   "    flags=ImageCms.FLAGS['BLACKPOINTCOMPENSATION'])\n"
                   "out.save(d + '/out.ppm')\n\" " +
                   scratch.Path();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    const samples::PnmPicture pnm = samples::ParsePnm(samples::ReadBytes(scratch.File("out.ppm")));
    if (pnm.channels != 3 || pnm.maxval != 255)
        return {};
    width = pnm.width;
    height = pnm.height;
    Bytes bgr;
    for (std::size_t i = 0; i + 2 < pnm.samples.size(); i += 3)
        bgr.insert(bgr.end(), {pnm.samples[i + 2], pnm.samples[i + 1], pnm.samples[i]});
    return bgr;
}

Bytes RowsOf(const TBitmap& b)
{
    Bytes bgr;
    for (int y = 0; y < b.Height(); ++y)
        bgr.insert(bgr.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
    return bgr;
}

// The reader's rows through the colour stage and the widening, as the
// loading puts them together.
template <typename Read>
TBitmap Converted(Read read)
{
    TBitmapSink bitmap;
    TWidenSink widened(bitmap);
    TColourSink colour(widened);
    read(colour);
    return bitmap.Take();
}

struct ProfileCase {
    const char* name;
    Bytes profile;
    bool gray;
};

std::vector<ProfileCase> Profiles()
{
    return {{"Display P3", samples::DisplayP3Profile(), false},
            {"Adobe RGB", samples::AdobeRgbProfile(), false},
            {"gray, gamma 2.2", samples::Gray22Profile(), true}};
}

TEST(EmbeddedProfile, AJpegsApp2ProfileConvertsItsColoursAsPilDoes)
{
    if (!Have("/usr/bin/djpeg") || !HavePil())
        GTEST_SKIP() << "libjpeg-turbo-progs or python3-pil is not installed";
    for (const ProfileCase& c : Profiles())
        for (int pieces : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces " + std::to_string(pieces));
            samples::JpegFile f;
            f.width = 61;
            f.height = 37;
            if (c.gray) {
                f.input = samples::kJcsGray;
                f.components = 1;
            }
            f.markers = samples::JpegIccMarkers(c.profile, pieces);
            const Bytes file = samples::EncodeJpeg(f);
            TJPEGImage jpeg;
            jpeg.LoadFromBytes(file);
            EXPECT_EQ(jpeg.IccProfile(), c.profile);
            const TBitmap picture =
                Converted([&jpeg](TRowSink& sink) { jpeg.Decode(sink, TScreenKind::TrueColour); });
            // Gray output is quantised to 236 levels, as djpeg -colors 236
            // quantises it; the program's decode settings otherwise.
            int w = 0, h = 0;
            const Bytes reference = Reference(
                file, std::string("djpeg -dct float ") + (c.gray ? "-colors 236 " : "") + "-ppm $IN >$D/out.ppm",
                c.profile, w, h);
            ASSERT_FALSE(reference.empty());
            EXPECT_EQ(RowsOf(picture), reference);
        }
}

TEST(EmbeddedProfile, AHeifColrProfileConvertsItsColoursAsPilDoes)
{
    if (!Have("/usr/bin/heif-convert") || !Have("/usr/bin/pngtopnm") || !HavePil())
        GTEST_SKIP() << "libheif-examples, netpbm or python3-pil is not installed";
    for (const ProfileCase& c : Profiles()) {
        if (c.gray)
            continue; // libheif encodes colour pictures only
        for (samples::HeifCodec codec : {samples::HeifCodec::Hevc, samples::HeifCodec::Av1}) {
            SCOPED_TRACE(c.name);
            samples::HeifFile f;
            f.codec = codec;
            f.iccProfile = c.profile;
            const Bytes file = samples::EncodeHeif(f);
            const TBitmap picture = Converted([&file](TRowSink& sink) { ReadHeif(file.data(), file.size(), sink); });
            int w = 0, h = 0;
            const Bytes reference =
                Reference(file, "heif-convert $IN $D/out.png; pngtopnm $D/out.png >$D/out.ppm", c.profile, w, h);
            ASSERT_FALSE(reference.empty());
            EXPECT_EQ(RowsOf(picture), reference);
        }
    }
}

// The profile a reader's layout carries, and the reader's rows of `part`
// through the cut and the colour stage, as the loading puts them together.
struct ReadThrough {
    Bytes profile;
    TBitmap picture;
};

ReadThrough ReadConverted(TPictureReader& reader, const TPartRequest& part = nullptr)
{
    struct Probe final : TRowSink {
        TRowSink& next;
        Bytes profile;
        explicit Probe(TRowSink& n) : next(n) {}
        void Start(const TRowLayout& layout) override
        {
            profile = layout.IccProfile;
            next.Start(layout);
        }
        std::uint8_t* RowBuffer(int y) override { return next.RowBuffer(y); }
        void PutRows(int first, int count, std::uint8_t* const* rows) override { next.PutRows(first, count, rows); }
        void Finish() override { next.Finish(); }
    };
    ReadThrough r;
    TBitmapSink bitmap;
    TWidenSink widened(bitmap);
    TColourSink colour(widened);
    Probe probe(colour);
    TCutSink cut(probe, part);
    reader.ReadRows(cut, part);
    r.profile = probe.profile;
    r.picture = bitmap.Take();
    return r;
}

// PNGs of the colour types and layouts the reader reads differently (row
// by row, interlaced, a palette, gray) and WebPs (lossless, lossy), each
// with the profile; a part of each converts to the whole
// picture's pixels there.
TEST(EmbeddedProfile, PngAndWebPProfilesConvertTheirColoursAsPilDoes)
{
    if (!Have("/usr/bin/pngtopnm") || !Have("/usr/bin/dwebp") || !HavePil())
        GTEST_SKIP() << "netpbm, webp or python3-pil is not installed";
    const TRect part = Rect(7, 3, 40, 21);
    // A reader reads once: the whole picture and the part each have one.
    const auto check = [&part](auto open, const Bytes& file, const std::string& pipeline, const Bytes& profile) {
        auto wholeReader = open();
        const ReadThrough whole = ReadConverted(wholeReader, nullptr);
        EXPECT_EQ(whole.profile, profile);
        int w = 0, h = 0;
        const Bytes reference = Reference(file, pipeline, profile, w, h);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(RowsOf(whole.picture), reference);
        auto partReader = open();
        const ReadThrough cut = ReadConverted(partReader, [&part](int, int) { return part; });
        EXPECT_EQ(RowsOf(cut.picture), RowsOf(whole.picture.Part(part)));
    };
    for (const ProfileCase& c : Profiles()) {
        struct PngCase {
            const char* name;
            int colourType;
            bool interlaced;
        };
        const PngCase pngs[] = {{"RGB", samples::kPngRgb, false},
                                {"RGB, interlaced", samples::kPngRgb, true},
                                {"palette", samples::kPngPalette, false},
                                {"gray", samples::kPngGray, false},
                                {"gray, interlaced", samples::kPngGray, true}};
        for (const PngCase& p : pngs) {
            // libpng drops a gray profile on a colour picture and a colour
            // one on a gray picture.
            if (c.gray != (p.colourType == samples::kPngGray))
                continue;
            SCOPED_TRACE(std::string(c.name) + ", PNG " + p.name);
            samples::PngFile png;
            png.width = 53;
            png.height = 29;
            png.colourType = p.colourType;
            png.interlaced = p.interlaced;
            png.iccProfile = c.profile;
            const Bytes file = samples::EncodePng(png);
            check([&file] { return TPngReader(file.data(), file.size()); }, file, "pngtopnm $IN >$D/out.ppm",
                  c.profile);
        }
        if (c.gray)
            continue; // WebP pictures are colour pictures
        for (const bool lossless : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (lossless ? ", WebP lossless" : ", WebP lossy"));
            samples::WebPFile webp;
            webp.width = 53;
            webp.height = 29;
            webp.lossless = lossless;
            webp.iccProfile = c.profile;
            const Bytes file = samples::EncodeWebP(webp);
            check([&file] { return TWebPReader(file.data(), file.size()); }, file,
                  "dwebp -quiet -ppm $IN -o $D/out.ppm", c.profile);
        }
    }
}

TEST(EmbeddedProfile, ABrokenOrSrgbProfileLeavesThePictureAsItIs)
{
    std::vector<samples::Sample> profiles = samples::BrokenProfiles();
    profiles.push_back({"sRGB", samples::SrgbProfile()});
    for (const samples::Sample& p : profiles) {
        SCOPED_TRACE(p.name);
        samples::JpegFile f;
        const Bytes plain = samples::EncodeJpeg(f);
        f.markers = samples::JpegIccMarkers(p.bytes, 1);
        const Bytes tagged = samples::EncodeJpeg(f);
        TJPEGImage a, b;
        a.LoadFromBytes(plain);
        b.LoadFromBytes(tagged);
        const TBitmap untagged = Converted([&a](TRowSink& sink) { a.Decode(sink, TScreenKind::TrueColour); });
        const TBitmap withProfile = Converted([&b](TRowSink& sink) { b.Decode(sink, TScreenKind::TrueColour); });
        EXPECT_EQ(RowsOf(untagged), RowsOf(withProfile));

        samples::HeifFile h;
        const Bytes heifPlain = samples::EncodeHeif(h);
        h.iccProfile = p.bytes;
        const Bytes heifTagged = samples::EncodeHeif(h);
        EXPECT_EQ(RowsOf(Converted([&](TRowSink& s) { ReadHeif(heifPlain.data(), heifPlain.size(), s); })),
                  RowsOf(Converted([&](TRowSink& s) { ReadHeif(heifTagged.data(), heifTagged.size(), s); })));
    }
}

TEST(EmbeddedProfile, ACmykJpegKeepsItsFixedConversion)
{
    samples::JpegFile f;
    f.input = samples::kJcsCmyk;
    f.components = 4;
    const Bytes plain = samples::EncodeJpeg(f);
    f.markers = samples::JpegIccMarkers(samples::DisplayP3Profile(), 1);
    const Bytes tagged = samples::EncodeJpeg(f);
    TJPEGImage a, b;
    a.LoadFromBytes(plain);
    b.LoadFromBytes(tagged);
    EXPECT_EQ(RowsOf(Converted([&a](TRowSink& s) { a.Decode(s, TScreenKind::TrueColour); })),
              RowsOf(Converted([&b](TRowSink& s) { b.Decode(s, TScreenKind::TrueColour); })));
}

} // namespace
} // namespace porumeka
