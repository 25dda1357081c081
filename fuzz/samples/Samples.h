// Picture files made byte by byte: small valid BMP and JPEG files of every
// form the readers handle, and the builders the hostile-input tests and the
// fuzzers' seed corpora damage them with. Plain C++ over libjpeg's encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace porumeka::samples {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    std::string name; // a file name without extension, unique in its set
    Bytes bytes;
};

// ---- BMP ---------------------------------------------------------------------

enum BmpCompression : std::uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// The largest information header of the format (version 5).
constexpr std::uint32_t kLargestHeader = 124;

// A BMP file field by field: the 14-byte file header, the information header
// (12 bytes: the OS/2 form; 40 or more: the Windows form, with the masks
// inside it from 52 bytes on), the masks after a 40-byte header, the colour
// table, and the pixel bytes as given.
struct BmpFile {
    std::uint32_t infoSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = kBiRgb;
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint32_t> masks; // red, green, blue: written when not empty
    Bytes palette;                    // the colour table's bytes as stored
    Bytes pixels;
    std::int64_t pixelOffset = -1;    // -1: where the pixels follow the table

    // Where the masks, the table and the pixels begin in Build()'s bytes
    // (for a header of at most kLargestHeader bytes; past that the file
    // ends inside the header).
    std::size_t MasksOffset() const { return 14 + infoSize; }
    std::size_t PaletteOffset() const;
    std::size_t PixelsOffset() const { return PaletteOffset() + palette.size(); }
    Bytes Build() const;
};

// `count` colour table entries, all different, of 4 bytes (3 for OS/2).
Bytes BmpPalette(int count, int entrySize = 4);

// Uncompressed rows of a picture of that size and depth, each padded to a
// multiple of four bytes, filled with a pattern.
Bytes BmpRows(int width, int height, int bitCount);

// Every form the reader takes, small: both header forms, every depth,
// partial colour tables, masks after and inside the header, run-length data
// with every escape, top-down rows, pixel offsets of every kind.
std::vector<Sample> BmpSamples();

// ---- JPEG --------------------------------------------------------------------

// What libjpeg's encoder is told. Colour spaces and components are libjpeg's
// J_COLOR_SPACE values as plain integers, so that this header needs no
// jpeglib.h.
struct JpegFile {
    int width = 24;
    int height = 16;
    int input = 2;       // JCS_RGB
    int components = 3;
    int stored = 0;      // JCS_UNKNOWN: libjpeg's default for the input
    int quality = 85;
    std::vector<std::pair<int, int>> sampling; // per component, h and v; empty: the default
    bool progressive = false;
    int grayScans = 0;   // > 0: a gray progression of exactly this many scans
    bool arithmetic = false;
    bool optimize = false;
    int restartRows = 0;
    bool adobeMarker = true; // for CMYK and YCCK
    bool jfifMarker = true;
    std::vector<std::pair<int, Bytes>> markers; // (marker code, content) after the headers
    std::function<std::uint8_t(int x, int y, int c)> pixel; // empty: a noisy ramp
};

// libjpeg's colour space numbers used above.
constexpr int kJcsUnknown = 0, kJcsGray = 1, kJcsRgb = 2, kJcsYcc = 3, kJcsCmyk = 4, kJcsYcck = 5;

Bytes EncodeJpeg(const JpegFile& file);

// Offset of the first marker 0xFF `code` among the headers (before the
// first scan's data); the file's size when there is none.
std::size_t JpegMarkerOffset(const Bytes& jpeg, std::uint8_t code);

// The file with its frame header's height and width replaced.
Bytes WithJpegFrameSize(Bytes jpeg, int width, int height);

// Every colour path of the decoder, small: gray, YCbCr at every sampling,
// RGB, CMYK and YCCK with and without the Adobe marker, progressive,
// arithmetic, restart intervals, extra markers, a two-component file.
std::vector<Sample> JpegSamples();

// ---- Damage --------------------------------------------------------------------

// The first `size` bytes.
Bytes Truncated(const Bytes& bytes, std::size_t size);

// `bytes` with the bytes from `at` on overwritten by `with` (the file grows
// when `with` runs past its end).
Bytes Patched(Bytes bytes, std::size_t at, const Bytes& with);

} // namespace porumeka::samples
