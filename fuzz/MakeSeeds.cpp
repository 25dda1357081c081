// make-seeds DIR: writes the fuzzers' seed corpora, DIR/bmp, DIR/jpeg,
// DIR/png, DIR/webp, DIR/heif and DIR/profile (ICC profiles), from the
// sample files; the loading target starts from all five picture corpora. The corpora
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
        !put(HeifSamples(), "heif", ".heic") || !put(ProfileSamples(), "profile", ".icc"))
        return 1;
    std::printf("make-seeds: %d files written under %s\n", written, dir.c_str());
    return 0;
}
