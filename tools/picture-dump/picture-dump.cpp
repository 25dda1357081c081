// picture-dump [--toned] [--window | --whole] INPUT OUTPUT.ppm
//
// Runs the program's own loading path on INPUT and writes the 24-bit result
// as a binary PPM (P6, red-green-blue, top row first). It is how tests,
// benchmarks and anyone debugging a picture see what the program loaded.
//
// Without --window it loads the whole picture (within the whole picture's
// size limit). With --window it loads as the window does, only the part
// the window shows, and writes the picture area as the first tick draws it:
// the area's size after the squaring, white, the picture drawn centred at
// its own size (P6 0 0 255 when the area has no room). With --whole it
// loads and draws as the window does when it frames the whole picture
// (PORUMEKA_FRAMING=whole): the picture scaled down to fit the picture
// area, which takes its size.
//
// Exit status: 0 written; 1 loading failed (standard error gets the text the
// error box would show); 2 an extension the program doesn't accept (nothing
// written); 64 usage.
#include "platform/system/Exception.h"
#include "animation/PictureArea.h"
#include "animation/Slide.h"
#include "picture/Loading.h"
#include "picture/WarmTone.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PICTURE_DUMP_SSSE3 1
#endif

namespace porumeka {
namespace {

// Blue-green-red to red-green-blue, one pixel at a time.
void SwapRowScalar(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, bgr += 3, rgb += 3) {
        rgb[0] = bgr[2];
        rgb[1] = bgr[1];
        rgb[2] = bgr[0];
    }
}

#ifdef PICTURE_DUMP_SSSE3
// Four pixels a step: sixteen bytes read, the first twelve reordered, all
// sixteen stored; the next step overwrites the four extra ones. Reads and
// writes stay inside the row, since a step starts only while six pixels
// or more remain; the last few go one at a time.
__attribute__((target("ssse3"))) void SwapRowSsse3(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t pixels)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    std::size_t i = 0;
    for (; i + 6 <= pixels; i += 4, bgr += 12, rgb += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr)), order));
    SwapRowScalar(bgr, rgb, pixels - i);
}
#endif

void SwapRow(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t pixels)
{
#ifdef PICTURE_DUMP_SSSE3
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        SwapRowSsse3(bgr, rgb, pixels);
        return;
    }
#endif
    SwapRowScalar(bgr, rgb, pixels);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The picture as P6: rows reordered into a large buffer, which goes out in
// few big writes.
bool WritePpm(const TBitmap& picture, const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const int width = picture.Empty() ? 0 : picture.Width();
    const int height = picture.Empty() ? 0 : picture.Height();
    const std::size_t rowBytes = std::size_t(width) * 3;
    constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
    const std::size_t capacity = std::max(kBufferBytes, rowBytes + 64);
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]);
    std::size_t used = static_cast<std::size_t>(
        std::snprintf(reinterpret_cast<char*>(buffer.get()), 64, "P6\n%d %d\n255\n", width, height));
    bool ok = true;
    for (int y = 0; ok && y < height; ++y) {
        if (used + rowBytes > capacity) {
            ok = WriteAll(fd, buffer.get(), used);
            used = 0;
        }
        SwapRow(picture.ScanLine(y), buffer.get() + used, std::size_t(width));
        used += rowBytes;
    }
    ok = ok && WriteAll(fd, buffer.get(), used);
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok)
        errno = saved;
    return ok && closed;
}

int Run(int argc, char** argv)
{
    bool toned = false;
    bool window = false;
    bool whole = false;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--toned") == 0)
            toned = true;
        else if (std::strcmp(argv[first], "--window") == 0)
            window = true;
        else if (std::strcmp(argv[first], "--whole") == 0)
            whole = true;
        else
            break;
    }
    if (argc - first != 2 || (window && whole)) {
        std::fprintf(stderr, "usage: picture-dump [--toned] [--window | --whole] INPUT OUTPUT.ppm\n");
        return 64;
    }
    // The program's source path: the argument followed by one blank.
    const std::string sourcePath = std::string(argv[first]) + " ";
    if (PictureKindOf(SourceExtensionOf(sourcePath)) == TPictureKind::None) {
        std::fprintf(stderr, "picture-dump: %s: not a .bmp, .jpg, .jpeg, .png, .webp, .heic, .heif or .avif file; nothing loaded\n", argv[first]);
        return 2;
    }
    TImage work(nullptr);
    SetUpAsWorkPicture(work);
    std::string extension;
    try {
        const TRowTone tone = toned ? ApplyWarmToneRow : nullptr;
        if (whole)
            LoadScaledSourcePicture(sourcePath, extension, work, tone, TScreenKind::TrueColour, WholePictureAreaFor);
        else
            LoadSourcePicture(sourcePath, extension, work, tone, TScreenKind::TrueColour,
                              window ? VisibleRegion : nullptr);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(e.Message()).c_str());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "\n");
        return 1;
    }
    const TBitmap written = whole    ? PictureAreaAsShown(work, TFraming::Whole)
                            : window ? PictureAreaAsShown(work)
                                     : work.Picture();
    if (!WritePpm(written, argv[first + 1])) {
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
