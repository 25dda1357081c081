// What every fuzz target checks of a result besides the sanitizers' own
// findings. A failed check aborts, which libFuzzer reports with the input.
#pragma once

#include "platform/pictures/Bitmap.h"
#include "platform/system/Exception.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace porumeka::fuzz {

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Rows hold their pixels and start on multiples of four; a palette format
// has the full palette of its depth; an empty bitmap has no pixels to read.
inline void CheckLayout(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        return;
    const std::uint64_t bits = std::uint64_t(bitmap.Width()) * std::uint64_t(BitsPerPixel(bitmap.PixelFormat()));
    if (bitmap.RowBytes() % 4 != 0 || bitmap.RowBytes() < (bits + 7) / 8)
        Fail("row stride");
    if (bitmap.PixelFormat() == TPixelFormat::pf24bit &&
        std::uint64_t(bitmap.RowBytes()) * std::uint64_t(bitmap.Height()) > kMaxPictureBytes)
        Fail("24-bit picture past the limit");
    const int bpp = BitsPerPixel(bitmap.PixelFormat());
    if (bpp <= 8 && bitmap.Palette().size() > (std::size_t(1) << bpp))
        Fail("palette larger than the depth allows");
    // The last row's last byte is readable: under AddressSanitizer a short
    // allocation shows here.
    volatile std::uint8_t last = bitmap.ScanLine(bitmap.Height() - 1)[bitmap.RowBytes() - 1];
    (void)last;
}

// Whether a target works a picture of this size through in full. Pictures
// the program refuses are always taken (refusing is cheap and the limits
// are what is tried), and so are pictures of up to kFullPixels. Between the
// two, decoding only repeats at length what a smaller picture does, for
// seconds an input under the sanitizers: the targets stop after the header
// unless PORUMEKA_FUZZ_FULL_SIZE is set in the environment. The
// hostile-input test works such pictures through in full.
constexpr std::uint64_t kFullPixels = std::uint64_t(1) << 20;
bool WorksThrough(std::uint64_t width, std::uint64_t height);

// The width and height of a PNG's IHDR chunk, found as libpng finds it:
// after the signature, past any chunks before it. 0 x 0 when there is none
// within the bytes.
void PngHeaderSize(const std::uint8_t* data, std::size_t size, std::uint64_t& width, std::uint64_t& height);

// The width and height of a HEIF file's primary image as libheif reads
// them; false when libheif can't.
bool HeifPrimarySize(const std::uint8_t* data, std::size_t size, std::uint64_t& width, std::uint64_t& height);

// libjpeg's message codes run from 1 (JERR_BAD_ALIGN_TYPE) below
// JMSG_LASTMSGCODE; code 0 would mean the error was never set.
void CheckJpegCode(int code);

// The files the loading targets load their inputs from, in a folder of
// this process's own (parallel jobs don't share files), made on first use
// and removed at exit: the input under a .bmp, a .jpg, a .png and a .webp
// name, and a BMP padded past the size below which the BMP file reader reads
// files whole.
enum class TInputName { Bmp, Jpeg, Png, WebP, PaddedBmp, Heif };
constexpr std::size_t kPaddedBmpBytes = 72 * 1024;
std::string InputPath(TInputName name);
void WriteInput(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace porumeka::fuzz
