// picture-dump [--toned] INPUT OUTPUT.ppm
//
// Runs the program's own loading path on INPUT and writes the 24-bit result
// as a binary PPM (P6, red-green-blue, top row first). It is how tests,
// benchmarks and anyone debugging a picture see what the program loaded.
//
// Exit status: 0 written; 1 loading failed (standard error gets the text the
// error box would show); 2 an extension the program doesn't accept (nothing
// written); 64 usage.
#include "Exception.h"
#include "Loading.h"
#include "WarmTone.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace porumeka {
namespace {

bool WritePpm(const TBitmap& picture, const char* path)
{
    std::FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    const int width = picture.Empty() ? 0 : picture.Width();
    const int height = picture.Empty() ? 0 : picture.Height();
    bool ok = std::fprintf(out, "P6\n%d %d\n255\n", width, height) > 0;
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    for (int y = 0; ok && y < height; ++y) {
        const std::uint8_t* p = picture.ScanLine(y);
        for (std::size_t i = 0; i < row.size(); i += 3) {
            row[i] = p[i + 2];
            row[i + 1] = p[i + 1];
            row[i + 2] = p[i];
        }
        ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    return std::fclose(out) == 0 && ok;
}

int Run(int argc, char** argv)
{
    bool toned = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--toned") == 0) {
        toned = true;
        first = 2;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: picture-dump [--toned] INPUT OUTPUT.ppm\n");
        return 64;
    }
    // The program's source path: the argument followed by one blank.
    const std::string sourcePath = std::string(argv[first]) + " ";
    if (PictureKindOf(SourceExtensionOf(sourcePath)) == TPictureKind::None) {
        std::fprintf(stderr, "picture-dump: %s: not a .bmp, .jpg or .jpeg file; nothing loaded\n", argv[first]);
        return 2;
    }
    // The work picture as the window description makes it.
    TImage work(nullptr);
    work.SetBounds(0, 0, 600, 600);
    work.SetAutoSize(true);
    work.SetStretch(true);
    std::string extension;
    try {
        LoadSourcePicture(sourcePath, extension, work, toned ? TToneFilter(ApplyWarmTone) : TToneFilter());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(e.Message()).c_str());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "\n");
        return 1;
    }
    if (!WritePpm(work.Picture(), argv[first + 1])) {
        std::fprintf(stderr, "picture-dump: can't write %s: %s\n", argv[first + 1], std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace
} // namespace porumeka

int main(int argc, char** argv)
{
    return porumeka::Run(argc, argv);
}
