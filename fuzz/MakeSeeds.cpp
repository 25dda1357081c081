// make-seeds DIR: writes the fuzzers' seed corpora, DIR/bmp, DIR/jpeg,
// DIR/png, DIR/webp, DIR/heif and DIR/profile (ICC profiles), from the
// sample files and a few PNGs and WebPs larger than the window shows; the
// loading and window targets start from all five picture corpora. The corpora
// in fuzz/corpus are its output: run it again when the samples change.
#include "testing/Samples.h"
#include "testing/SamplesHeif.h"
#include "testing/SamplesProfile.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

bool Write(const std::string& path, const porumeka::samples::Bytes& bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

// PNGs and WebPs larger than the window shows, of smooth content so that
// they stay small: the window's target cuts parts out of these.
std::vector<porumeka::samples::Sample> WindowSized(bool png)
{
    using namespace porumeka::samples;
    std::vector<Sample> s;
    if (png) {
        PngFile f;
        f.width = 803;
        f.height = 617;
        f.sample = [](int x, int y, int c) { return std::uint16_t((x / 97 * 40 + y / 61 * 30 + c * 80) & 0xFF); };
        s.push_back({"window-803x617", EncodePng(f)});
        f.colourType = kPngRgba;
        f.interlaced = true;
        const Bytes interlaced = EncodePng(f);
        s.push_back({"window-803x617-rgba-interlaced", interlaced});
        s.push_back({"window-803x617-rgba-interlaced-cut", Truncated(interlaced, interlaced.size() * 2 / 3)});
        return s;
    }
    WebPFile f;
    f.width = 803;
    f.height = 617;
    f.quality = 5;
    f.pixel = [](int x, int y, int c) { return std::uint8_t(c == 3 ? 255 : (x / 97 * 40 + y / 61 * 30 + c * 80) & 0xFF); };
    s.push_back({"window-803x617-lossy", EncodeWebP(f)});
    f.alpha = true;
    f.pixel = [](int x, int y, int c) { return std::uint8_t((x / 97 * 40 + y / 61 * 30 + c * 80) & 0xFF); };
    s.push_back({"window-803x617-lossy-alpha", EncodeWebP(f)});
    f.lossless = true;
    s.push_back({"window-803x617-lossless-alpha", EncodeWebP(f)});
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace porumeka::samples;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-seeds DIR\n");
        return 64;
    }
    const std::string dir = argv[1];
    for (const char* sub : {"", "/bmp", "/jpeg", "/png", "/webp", "/heif", "/profile"})
        ::mkdir((dir + sub).c_str(), 0777);
    int written = 0;
    auto put = [&](const std::vector<Sample>& samples, const char* target, const char* extension) {
        for (const Sample& s : samples) {
            const std::string path = dir + "/" + target + "/" + s.name + extension;
            if (!Write(path, s.bytes)) {
                std::perror(path.c_str());
                return false;
            }
            ++written;
        }
        return true;
    };
    if (!put(BmpSamples(), "bmp", ".bmp") || !put(JpegSamples(), "jpeg", ".jpg") ||
        !put(PngSamples(), "png", ".png") || !put(WebPSamples(), "webp", ".webp") ||
        !put(WindowSized(true), "png", ".png") || !put(WindowSized(false), "webp", ".webp") ||
        !put(HeifSamples(), "heif", ".heic") || !put(ProfileSamples(), "profile", ".icc"))
        return 1;
    std::printf("make-seeds: %d files written under %s\n", written, dir.c_str());
    return 0;
}
