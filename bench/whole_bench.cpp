// Framing the whole picture against the centre, for camera-sized pictures:
// the time and the peak memory of loading a picture and drawing its
// picture area, each way, printed with their ratios.
//
//   whole_bench [ROUNDS [KEY]]    the figures (ROUNDS per timing, 9 unless given),
//                                 of every picture or of those whose key holds KEY
//   whole_bench --peak FILE WAY [--toned]   one load in this process: prints
//                                 its baseline and peak resident bytes
//   whole_bench --make FOLDER [KEY]          writes the pictures into FOLDER
//                                 and keeps them
//   whole_bench --repeat FILE WAY N [--toned]  N loads of FILE one way, for a
//                                 profiler to look at that way alone
//
// The ways: "whole", as the window loads and draws when it frames the
// whole picture (PORUMEKA_FRAMING=whole); "centre", as the window loads
// and draws in its own way, only the part it shows; "full", the whole
// picture loaded at its full size without a part, as picture-dump does.
// A JPEG framed whole is held to the centre's way (time at most 1.0 times,
// peak memory at most 1.5 times); the other formats, which are read whole
// either way, to the full load (time at most 1.2 times). Timings alternate
// the two ways round by round, so that both see the same machine; the
// ratio is the median of the rounds' ratios.
#include "bench/BenchSupport.h"

#include "animation/Framing.h"
#include "animation/PictureArea.h"
#include "animation/Slide.h"
#include "picture/Loading.h"
#include "picture/WarmTone.h"
#include "platform/components/Controls.h"
#include "testing/Files.h"
#include "testing/Samples.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace porumeka::bench {
namespace {

enum class TWay { Whole, Centre, Full };

const char* NameOf(TWay way)
{
    return way == TWay::Whole ? "whole" : way == TWay::Centre ? "centre" : "full load";
}

// Loads `path` the way asked and draws the picture area as the first tick
// would (none for the full load); returns the area so that nothing is
// left out.
TBitmap LoadAndDraw(const std::string& path, TWay way, bool toned)
{
    TImage work(nullptr);
    SetUpAsWorkPicture(work);
    std::string extension;
    const TRowTone tone = toned ? ApplyWarmToneRow : nullptr;
    if (way == TWay::Whole) {
        LoadScaledSourcePicture(path + " ", extension, work, tone, TScreenKind::TrueColour, WholePictureAreaFor);
        return PictureAreaAsShown(work, TFraming::Whole);
    }
    LoadSourcePicture(path + " ", extension, work, tone, TScreenKind::TrueColour,
                      way == TWay::Centre ? TPartRequest(VisibleRegion) : nullptr);
    return way == TWay::Centre ? PictureAreaAsShown(work) : work.Picture();
}

double Seconds(const std::string& path, TWay way, bool toned)
{
    const auto t0 = std::chrono::steady_clock::now();
    const TBitmap area = LoadAndDraw(path, way, toned);
    const auto t1 = std::chrono::steady_clock::now();
    if (area.Empty())
        std::fprintf(stderr, "whole_bench: %s gave no picture\n", path.c_str());
    return std::chrono::duration<double>(t1 - t0).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct TPicture {
    std::string key;  // "jpeg.colour.24MP"
    std::string path;
    TWay against;     // the way the whole framing is held to
    double timeGoal;
    double memoryGoal; // 0: none
};

std::string Verdict(double ratio, double goal)
{
    if (goal <= 0)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "  (goal <= %.2f: %s)", goal, ratio <= goal ? "met" : "MISSED");
    return text;
}

void Time(const TPicture& p, bool toned, int rounds)
{
    std::vector<double> whole, other, ratio;
    // One round of each first, untimed: the file in the page cache, the
    // tables made.
    Seconds(p.path, TWay::Whole, toned);
    Seconds(p.path, p.against, toned);
    for (int i = 0; i < rounds; ++i) {
        double w, o;
        if (i % 2 == 0) {
            w = Seconds(p.path, TWay::Whole, toned);
            o = Seconds(p.path, p.against, toned);
        } else {
            o = Seconds(p.path, p.against, toned);
            w = Seconds(p.path, TWay::Whole, toned);
        }
        whole.push_back(w);
        other.push_back(o);
        ratio.push_back(w / o);
    }
    const double r = Median(ratio);
    std::printf("time    %-34s whole %8.2f ms  %-9s %8.2f ms  ratio %.3f%s\n",
                (p.key + (toned ? "/toned" : "/colour-edition")).c_str(), Median(whole) * 1e3, NameOf(p.against),
                Median(other) * 1e3, r, Verdict(r, p.timeGoal).c_str());
    std::fflush(stdout);
}

// ---- Peak memory, in a fresh process each --------------------------------

int PeakChild(const std::string& path, const std::string& way, bool toned)
{
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ResetPeakResident();
    const std::uint64_t baseline = std::max(ResidentBytes(), PeakResidentBytes());
    const TBitmap area = LoadAndDraw(path, way == "whole" ? TWay::Whole : way == "centre" ? TWay::Centre : TWay::Full,
                                     toned);
    std::printf("%llu %llu\n", static_cast<unsigned long long>(baseline),
                static_cast<unsigned long long>(PeakResidentBytes()));
    return area.Empty() ? 1 : 0;
}

bool MeasurePeak(const std::string& path, TWay way, bool toned, double& grown)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return false;
    const std::string wayName = way == TWay::Whole ? "whole" : way == TWay::Centre ? "centre" : "full";
    const std::string command = std::string("'") + self + "' --peak '" + path + "' " + wayName + (toned ? " --toned" : "");
    FILE* pipe = ::popen(command.c_str(), "r");
    unsigned long long baseline = 0, peak = 0;
    const bool ok = pipe && std::fscanf(pipe, "%llu %llu", &baseline, &peak) == 2;
    if (pipe)
        ::pclose(pipe);
    grown = double(peak) - double(baseline);
    return ok;
}

void Memory(const TPicture& p, bool toned)
{
    double whole = 0, other = 0;
    if (!MeasurePeak(p.path, TWay::Whole, toned, whole) || !MeasurePeak(p.path, p.against, toned, other)) {
        std::printf("memory  %-34s could not be measured\n", p.key.c_str());
        return;
    }
    const double r = whole / other;
    std::printf("memory  %-34s whole %8.1f MB  %-9s %8.1f MB  ratio %.3f%s\n",
                (p.key + (toned ? "/toned" : "/colour-edition")).c_str(), whole / 1e6, NameOf(p.against),
                other / 1e6, r, Verdict(r, p.memoryGoal).c_str());
    std::fflush(stdout);
}

// ---- Pictures --------------------------------------------------------------

std::vector<TPicture> MakePictures(const std::string& folder, const std::string& only)
{
    std::vector<TPicture> pictures;
    using TMake = std::function<std::vector<std::uint8_t>()>;
    const auto add = [&](const std::string& key, const std::string& name, const TMake& make, TWay against,
                         double timeGoal, double memoryGoal) {
        if (key.find(only) == std::string::npos)
            return;
        const std::string path = folder + "/" + name;
        const std::vector<std::uint8_t> bytes = make();
        WriteFileBytes(path, bytes);
        pictures.push_back({key, path, against, timeGoal, memoryGoal});
        std::printf("  %-24s %6.2f MB\n", key.c_str(), double(bytes.size()) / 1e6);
        std::fflush(stdout);
    };
    for (const int mp : {12, 24})
        for (const TJpegKind kind : {TJpegKind::Colour, TJpegKind::Gray, TJpegKind::Progressive}) {
            const TSize s = SizeFor(mp);
            // The goals are the colour photo's; a progressive file's decoder
            // holds every coefficient either way.
            const bool goal = mp == 24 && kind != TJpegKind::Progressive;
            add(std::string("jpeg.") + KindName(kind) + "." + std::to_string(mp) + "MP",
                std::string(KindName(kind)) + "-" + std::to_string(mp) + "MP.jpg",
                [kind, s] { return MakeJpeg(kind, s.width, s.height); }, TWay::Centre, goal ? 1.0 : 0,
                goal ? 1.5 : 0);
        }
    const TSize s = SizeFor(24);
    // The 24 MP photo stored on its side, an EXIF orientation turning it.
    add("jpeg.colour.24MP.turned", "colour-24MP-turned.jpg", [s] {
        const std::vector<std::uint8_t> upright = MakeJpeg(TJpegKind::Colour, s.height, s.width);
        const std::vector<std::uint8_t> exif = samples::ExifOrientation(6);
        const std::size_t length = exif.size() + 2;
        // The start-of-image marker, the APP1 marker, the rest of the file.
        std::vector<std::uint8_t> bytes;
        bytes.reserve(upright.size() + exif.size() + 4);
        for (const std::uint8_t b : {upright[0], upright[1], std::uint8_t(0xFF), std::uint8_t(0xE1),
                                     std::uint8_t(length >> 8), std::uint8_t(length)})
            bytes.push_back(b);
        bytes.insert(bytes.end(), exif.begin(), exif.end());
        bytes.insert(bytes.end(), upright.begin() + 2, upright.end());
        return bytes;
    }, TWay::Centre, 1.0, 1.5);
    add("bmp.24MP", "picture-24MP.bmp", [s] { return MakeBmp(s.width, s.height); }, TWay::Full, 1.2, 0);
    add("png.24MP", "picture-24MP.png", [s] {
        const std::vector<std::uint8_t> rgb = ScenePixels(s.width, s.height);
        samples::PngFile png;
        png.width = s.width;
        png.height = s.height;
        png.sample = [&rgb, s](int x, int y, int c) -> std::uint16_t {
            return rgb[(std::size_t(y) * std::size_t(s.width) + std::size_t(x)) * 3 + std::size_t(c)];
        };
        return samples::EncodePng(png);
    }, TWay::Full, 1.2, 0);
    add("webp.24MP", "picture-24MP.webp", [s] {
        const std::vector<std::uint8_t> rgb = ScenePixels(s.width, s.height);
        samples::WebPFile webp;
        webp.width = s.width;
        webp.height = s.height;
        webp.pixel = [&rgb, s](int x, int y, int c) -> std::uint8_t {
            return c == 3 ? 255 : rgb[(std::size_t(y) * std::size_t(s.width) + std::size_t(x)) * 3 + std::size_t(c)];
        };
        return samples::EncodeWebP(webp);
    }, TWay::Full, 1.2, 0);
    return pictures;
}

} // namespace
} // namespace porumeka::bench

int main(int argc, char** argv)
{
    using namespace porumeka::bench;
    if (argc >= 4 && std::strcmp(argv[1], "--peak") == 0)
        return PeakChild(argv[2], argv[3], argc >= 5 && std::strcmp(argv[4], "--toned") == 0);
    if (argc >= 3 && std::strcmp(argv[1], "--make") == 0) {
        std::filesystem::create_directories(argv[2]);
        MakePictures(argv[2], argc >= 4 ? argv[3] : "");
        return 0;
    }
    if (argc >= 5 && std::strcmp(argv[1], "--repeat") == 0) {
        ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        const std::string way = argv[3];
        const TWay w = way == "whole" ? TWay::Whole : way == "centre" ? TWay::Centre : TWay::Full;
        const bool toned = argc >= 6 && std::strcmp(argv[5], "--toned") == 0;
        std::vector<double> times;
        const int n = std::max(1, std::atoi(argv[4]));
        for (int i = 0; i < n; ++i)
            times.push_back(Seconds(argv[2], w, toned));
        std::printf("%s %s: median %.2f ms, least %.2f ms a load\n", argv[2], way.c_str(), Median(times) * 1e3,
                    *std::min_element(times.begin(), times.end()) * 1e3);
        return 0;
    }
    const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string only = argc >= 3 ? argv[2] : "";

    // Every large buffer straight from the system and back, as in the
    // program, which loads one picture: otherwise freed blocks would be
    // reused and the ways timed on memory earlier rounds have touched.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    const porumeka::samples::ScratchFolder scratch("whole-bench");
    const std::string& folder = scratch.Path();
    std::printf("Making the pictures in %s ...\n", folder.c_str());
    const std::vector<TPicture> pictures = MakePictures(folder, only);

    std::printf("\nLoading and drawing the picture area, framing the whole picture against the other way, "
                "median of %d alternating rounds:\n", rounds);
    for (const TPicture& p : pictures)
        for (const bool toned : {false, true})
            Time(p, toned, rounds);
    std::printf("\nPeak memory beyond the process's baseline, each load in a fresh process:\n");
    for (const TPicture& p : pictures)
        for (const bool toned : {false, true})
            Memory(p, toned);
    return 0;
}
