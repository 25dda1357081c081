// Picture files made byte by byte, for the tests, the fuzzers' seed
// corpora, the benchmarks and the sample generator: a BMP file field by
// field, JPEG, PNG and WebP files through the encoders of libjpeg, libpng
// and libwebp, EXIF blocks, small valid files of every form the readers
// handle, and the damage done to them. Nothing here uses the program's own
// code, so that the files test it. Each section below is built in its own
// file (SamplesBmp.cpp, SamplesJpeg.cpp, SamplesExif.cpp, SamplesPng.cpp,
// SamplesWebP.cpp); the shared helpers and the damage in Samples.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace porumeka::samples {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    std::string name; // a file name without extension, unique in its set
    Bytes bytes;
};

// Appends `v` in little-endian order, as the BMP format stores numbers.
void Put16(Bytes& b, std::uint32_t v);
void Put32(Bytes& b, std::uint32_t v);

// A smooth ramp with noise and hard edges, so that every stage of a
// decoder (smoothing, upsampling, dithering) has something to change.
std::uint8_t NoisyRamp(int x, int y, int c);

// ---- BMP ---------------------------------------------------------------------

enum BmpCompression : std::uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// The largest information header of the format (version 5).
constexpr std::uint32_t kLargestHeader = 124;

// The largest information header written at its full size; a larger one
// (a damaged size field) is cut after kLargestHeader bytes, so that the
// file ends inside it.
constexpr std::uint32_t kLargestWrittenHeader = 1 << 20;

// A BMP file field by field: the 14-byte file header, the information header
// (12 bytes: the OS/2 form; 40 or more: the Windows form, with the masks
// inside it from 52 bytes on), the masks after a 40-byte header, the colour
// table, a gap, and the pixel bytes as given. The file and image sizes are
// those of the bytes written.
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
    Bytes gap;                        // between the colour table and the pixels
    Bytes pixels;
    std::optional<std::uint32_t> pixelOffset; // the header's field; none: where the pixels are
    std::uint8_t unusedFill = 0;      // the header's fields no reader uses

    // Where the masks, the table and the pixels begin in Build()'s bytes
    // (for a header written whole: see kLargestWrittenHeader).
    std::size_t MasksOffset() const { return 14 + infoSize; }
    std::size_t PaletteOffset() const;
    std::size_t PixelsOffset() const { return PaletteOffset() + palette.size() + gap.size(); }
    Bytes Build() const;
};

// Colour table entries of 0xRRGGBB colours: blue, green, red and the
// reserved byte, or the first three in the OS/2 form (`entrySize` 3).
Bytes BmpColourTable(const std::vector<std::uint32_t>& colours, int entrySize = 4, std::uint8_t reserved = 0);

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
    std::function<std::uint8_t(int x, int y, int c)> pixel; // empty: NoisyRamp
    Bytes rows; // not empty: the samples row by row, top first, in place of `pixel`
};

// libjpeg's colour space numbers used above.
constexpr int kJcsUnknown = 0, kJcsGray = 1, kJcsRgb = 2, kJcsYcc = 3, kJcsCmyk = 4, kJcsYcck = 5;

// An EXIF block (an APP1 marker's content) whose only field is the
// orientation: 6 is turned right.
Bytes ExifOrientation(int orientation);

// The file libjpeg writes; an encoder error aborts (the files are fixed).
Bytes EncodeJpeg(const JpegFile& file);

// Offset of the first marker 0xFF `code` among the headers (before the
// first scan's data); the file's size when there is none.
std::size_t JpegMarkerOffset(const Bytes& jpeg, std::uint8_t code);

// How many scans (start-of-scan markers) the file holds.
std::size_t JpegScanCount(const Bytes& jpeg);

// The file with its frame header's height and width replaced.
Bytes WithJpegFrameSize(Bytes jpeg, int width, int height);

// Every colour path of the decoder, small: gray, YCbCr at every sampling,
// RGB, CMYK and YCCK with and without the Adobe marker, progressive,
// arithmetic, restart intervals, extra markers, a two-component file.
std::vector<Sample> JpegSamples();

// ---- EXIF --------------------------------------------------------------------

// One entry of an image file directory as stored: `value` is the 4-byte
// value field, a SHORT sitting in its first two bytes.
struct ExifEntry {
    std::uint16_t tag;
    std::uint16_t type; // 3 SHORT, 4 LONG
    std::uint32_t count;
    std::uint32_t value;
};

// A TIFF block, little-endian ("II") or big-endian ("MM"), whose IFD0 at
// offset 8 holds `entries`, followed by the offset of the next directory.
Bytes TiffBlock(bool bigEndian, const std::vector<ExifEntry>& entries, std::uint32_t nextIfd = 0);

// A TIFF block with the one tag Orientation (0x0112, a SHORT) = `value`.
Bytes OrientationTiff(int value, bool bigEndian);

// The block as a JPEG APP1 marker holds it: "Exif", two zero bytes, `tiff`.
Bytes WithExifIdentifier(const Bytes& tiff);

// ---- PNG ---------------------------------------------------------------------

// What libpng's encoder is told. Colour types are PNG's numbers.
struct PngFile {
    int width = 7;
    int height = 5;
    int colourType = 2; // 0 gray, 2 RGB, 3 palette, 4 gray and alpha, 6 RGB and alpha
    int bitDepth = 8;
    bool interlaced = false;
    int paletteSize = 0;              // palette: entries (0: as many as the depth allows)
    Bytes paletteAlpha;               // palette: the tRNS chunk's alpha of each entry
    bool transparentColour = false;   // gray, RGB: a tRNS chunk naming the colour of pixel (0, 0)
    Bytes exif;                       // an eXIf chunk before the image data, when not empty
    Bytes iccProfile;                 // an iCCP chunk, when not empty
    // Sample c (in the colour type's order, alpha last) of pixel (x, y), at
    // the bit depth; for a palette, the index. Empty: a pattern over the
    // whole range, alpha 0, 255 (or 65535) and levels between.
    std::function<std::uint16_t(int x, int y, int c)> sample;
};

Bytes EncodePng(const PngFile& file);

// PNG colour types.
constexpr int kPngGray = 0, kPngRgb = 2, kPngPalette = 3, kPngGrayAlpha = 4, kPngRgba = 6;

// A PNG file whose every row is zero (filter byte and samples), its image
// data one zlib stream made in pieces, so that pictures of any size cost
// the builder little memory. Also interlaced.
Bytes PngOfZeroRows(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced);

// The file with its IHDR's width and height replaced, its checksum
// recomputed.
Bytes WithPngSize(Bytes png, std::uint32_t width, std::uint32_t height);

// Every colour type at every depth it allows, with and without tRNS,
// interlaced and not, with eXIf chunks, and damaged: cut and with a
// wrong checksum.
std::vector<Sample> PngSamples();

// ---- WebP --------------------------------------------------------------------

struct WebPFile {
    int width = 7;
    int height = 5;
    bool lossless = false;
    bool alpha = false; // with an alpha pattern; opaque otherwise
    int quality = 80;
    Bytes exif;         // an EXIF chunk, when not empty
    Bytes iccProfile;   // an ICCP chunk, when not empty
    // Red, green, blue, alpha of pixel (x, y); empty: a ramp.
    std::function<std::uint8_t(int x, int y, int c)> pixel;
};

Bytes EncodeWebP(const WebPFile& file);

// One frame of an animation: a still WebP file, placed at (x, y) (even).
struct WebPFrame {
    Bytes still;
    int x = 0;
    int y = 0;
};

// The file with the picture size in its VP8L (lossless) header replaced.
Bytes WithWebPLosslessSize(Bytes webp, int width, int height);

// An animated WebP file of a canvas of `width` x `height`.
Bytes WebPAnimation(int width, int height, const std::vector<WebPFrame>& frames, const Bytes& exif = {});

// Lossy, lossless, with and without alpha, animated, with EXIF, damaged.
std::vector<Sample> WebPSamples();

// ---- Damage --------------------------------------------------------------------

// The first `size` bytes.
Bytes Truncated(const Bytes& bytes, std::size_t size);

// `bytes` with the bytes from `at` on overwritten by `with` (the file grows
// when `with` runs past its end).
Bytes Patched(Bytes bytes, std::size_t at, const Bytes& with);

} // namespace porumeka::samples
