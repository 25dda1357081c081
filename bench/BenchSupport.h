// What the benchmarks compare the program's paths with: generated pictures
// of photograph-like content, and the bare library calls.
#pragma once

#include "platform/pictures/Bitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace porumeka::bench {

enum class TJpegKind { Colour, Gray, Progressive };
const char* KindName(TJpegKind kind);

// The sides of a picture of about `megapixels` million pixels (2, 12, 24),
// in the 3:2 or 4:3 shapes cameras use.
struct TSize {
    int width;
    int height;
};
TSize SizeFor(int megapixels);

// Photograph-like content, red-green-blue: sky, hills, texture and grain,
// so that the decoder meets about as many bits per pixel as in a photo.
std::vector<std::uint8_t> ScenePixels(int width, int height);

// The scene as a JPEG (quality 90, 2x2 chroma subsampling, as cameras
// write them) and as a bottom-up 24-bit BMP.
std::vector<std::uint8_t> MakeJpeg(TJpegKind kind, int width, int height);
std::vector<std::uint8_t> MakeBmp(int width, int height);
// The scene as an 8-bit RGB PNG (libpng's default compression and
// filters) and as a lossy WebP (quality 90), as cameras and phones and
// the tools that convert their pictures write them.
std::vector<std::uint8_t> MakePng(int width, int height);
std::vector<std::uint8_t> MakeWebP(int width, int height);

// libpng on its own reading every row of the PNG file `path` into one row
// buffer, blue, green, red, as a row reader that keeps nothing does.
// Returns the rows read.
int BarePngRows(const std::string& path);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A buffer from malloc, as fresh as the decoder's target: no page of it has
// been touched.
struct TFreeDeleter {
    void operator()(std::uint8_t* p) const;
};
// The same in large pages where the system allows it.
std::uint8_t* AllocateLargePages(std::size_t size);
using TBuffer = std::unique_ptr<std::uint8_t[], TFreeDeleter>;

// libjpeg on its own with the program's decoding settings (full size,
// floating-point inverse DCT, block smoothing, fancy upsampling; colour out
// as blue-green-red, gray quantised to 236 levels) into a fresh buffer of
// rows padded to four bytes; with `largePages`, a buffer the system is asked
// to back with large pages.
struct TBareDecode {
    TBuffer pixels;
    int width = 0;
    int height = 0;
    int components = 0; // 3: blue, green, red; 1: palette index
    std::size_t stride = 0;
    std::uint8_t colourMap[256] = {}; // gray level of each index
};
TBareDecode BareDecode(const std::vector<std::uint8_t>& jpeg, bool largePages = false);

// libjpeg on its own decoding only `part` of a colour JPEG with the same
// settings: the columns cropped with a 16-pixel margin, the rows above
// skipped, the part's rows into a fresh buffer, then either the rest
// skipped to the last row and the decompression finished (`toEnd`, as the
// program does so that damage anywhere still fails alike) or the decoding
// abandoned after the part's last row. Returns the part's rows.
TBuffer BarePartDecode(const std::vector<std::uint8_t>& jpeg, const TRect& part, bool toEnd);

// libjpeg on its own encoding red-green-blue rows with the snapshot's
// settings (defaults, floating-point DCT, quality 80, baseline tables).
std::vector<std::uint8_t> BareEncode(const std::uint8_t* rgb, int width, int height);

// The file read whole into a fresh buffer with plain system calls.
TBuffer BareRead(const std::string& path, std::size_t* size);

// Resident and peak resident memory of this process, in bytes.
std::uint64_t ResidentBytes();
std::uint64_t PeakResidentBytes();
// Makes the peak the current resident size, where the system allows it.
bool ResetPeakResident();

} // namespace porumeka::bench
