// libpng lives in this file only. libpng reports a fatal error by calling
// the error function, which must not return; ours keeps the library's text
// and longjmps back to the setjmp of the function that called into the
// library. As in the JPEG code, every function that holds a setjmp is small
// and owns nothing with a destructor, nor does any callback, so the jump
// never skips a C++ destructor; the C++ code around them owns the libpng
// structures and buffers, and turns a failure into EPNG.
#include "platform/Png.h"

#include "platform/Exception.h"
#include "platform/ExifOrientation.h"
#include "platform/FileIO.h"

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <png.h>

namespace porumeka {

namespace {

struct ReadState {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    char message[256]; // the text of libpng's fatal error
};

void OnError(png_structp png, png_const_charp text)
{
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text ? text : "");
    png_longjmp(png, 1);
}

// Warnings, benign errors included, are ignored: what libpng can read on
// from arrives.
void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep out, std::size_t count)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (count > state->size - state->position)
        png_error(png, "Read Error"); // libpng's own text for a file that ends early
    std::memcpy(out, state->data + state->position, count);
    state->position += count;
}

// The read and info structures, destroyed on every path.
struct Decoder {
    ReadState state{};
    png_structp png = nullptr;
    png_infop info = nullptr;

    Decoder(const std::uint8_t* data, std::size_t size)
    {
        state.data = data;
        state.size = size;
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
        if (!png)
            throw EOutOfMemory();
        info = png_create_info_struct(png);
        if (!info) {
            png_destroy_read_struct(&png, nullptr, nullptr);
            throw EOutOfMemory();
        }
    }
    ~Decoder() { png_destroy_read_struct(&png, &info, nullptr); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

struct Header {
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colourType;
    bool interlaced;
    bool transparency; // a tRNS chunk
    int orientation;
};

// Reads the chunks up to the image data. False on a fatal libpng error.
bool ReadHeader(Decoder* d, Header* h)
{
    if (setjmp(png_jmpbuf(d->png)))
        return false;
    png_set_read_fn(d->png, &d->state, ReadData);
    png_read_info(d->png, d->info);
    int interlace = 0;
    png_get_IHDR(d->png, d->info, &h->width, &h->height, &h->bitDepth, &h->colourType, &interlace, nullptr,
                 nullptr);
    h->interlaced = interlace != PNG_INTERLACE_NONE;
    h->transparency = png_get_valid(d->png, d->info, PNG_INFO_tRNS) != 0;
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    h->orientation = png_get_eXIf_1(d->png, d->info, &exifSize, &exif) != 0 && exif
                         ? ExifOrientationOfTiff(exif, exifSize)
                         : 1;
    return true;
}

// What libpng is asked to deliver: blue, green, red, then alpha when the
// picture has any, at 16 bits a sample when alpha comes with 16-bit samples
// (so that compositing sees every level of them) and 8 otherwise.
struct Layout {
    bool alpha;
    bool sixteen;
    std::size_t rowBytes;
};

// Where the rows go. Without alpha libpng writes the bitmap's rows itself;
// with it, each row goes through `rows` (one row, or the whole picture for
// an interlaced file, whose passes fill the rows in turn) and is
// composited into the bitmap.
struct Target {
    std::uint8_t* bits;
    std::size_t stride;
    Layout layout;
    std::uint8_t* rows;
};

// 16-bit samples, big-endian as PNG stores them: composited over white as
// CompositeOverWhite does at 8 bits, c a / m + m - a with m = 65535, then
// rounded to the nearest 8-bit level.
void CompositeRow16(const std::uint8_t* bgra, std::uint8_t* bgr, png_uint_32 width)
{
    for (png_uint_32 x = 0; x < width; ++x, bgra += 8, bgr += 3) {
        const std::uint64_t a = std::uint64_t(bgra[6]) << 8 | bgra[7];
        const std::uint64_t white = 65535 * (65535 - a) + 32767;
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t v = std::uint64_t(bgra[2 * c]) << 8 | bgra[2 * c + 1];
            const std::uint64_t mixed = (v * a + white) / 65535;
            bgr[c] = static_cast<std::uint8_t>((mixed * 255 + 32767) / 65535);
        }
    }
}

void Composite(const Target* t, const std::uint8_t* row, png_uint_32 y, png_uint_32 width)
{
    std::uint8_t* out = t->bits + std::size_t(y) * t->stride;
    if (t->layout.sixteen)
        CompositeRow16(row, out, width);
    else
        CompositeOverWhite(row, out, width);
}

// Sets libpng's transformations for `layout` and reads every row into
// `target`. False on a fatal libpng error.
bool ReadRows(Decoder* d, const Header* h, const Target* target)
{
    if (setjmp(png_jmpbuf(d->png)))
        return false;
    png_structp png = d->png;
    png_set_expand(png); // palette to colours, gray below 8 bits to 8, tRNS to alpha
    png_set_gray_to_rgb(png);
    if (h->bitDepth == 16 && !target->layout.sixteen)
        png_set_scale_16(png);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, d->info);
    if (png_get_rowbytes(png, d->info) != target->layout.rowBytes)
        png_error(png, "unexpected row layout");

    const png_uint_32 width = h->width, height = h->height;
    if (!target->layout.alpha) {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png, target->bits + std::size_t(y) * target->stride, nullptr);
    } else if (!h->interlaced) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, target->rows, nullptr);
            Composite(target, target->rows, y, width);
        }
    } else {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png, target->rows + std::size_t(y) * target->layout.rowBytes, nullptr);
        for (png_uint_32 y = 0; y < height; ++y)
            Composite(target, target->rows + std::size_t(y) * target->layout.rowBytes, y, width);
    }
    return true;
}

} // namespace

TStoredPicture ReadPng(const std::uint8_t* data, std::size_t size)
{
    Decoder d(data, size);
    Header h{};
    if (!ReadHeader(&d, &h))
        throw EPNG(d.state.message);
    CheckPictureSize(h.width, h.height);

    Layout layout{};
    layout.alpha = (h.colourType & PNG_COLOR_MASK_ALPHA) != 0 || h.transparency;
    layout.sixteen = layout.alpha && h.bitDepth == 16;
    layout.rowBytes = std::size_t(h.width) * (layout.alpha ? 4 : 3) * (layout.sixteen ? 2 : 1);
    const std::uint64_t bufferRows = !layout.alpha ? 0 : h.interlaced ? h.height : 1;
    if (layout.rowBytes * bufferRows > kMaxReaderBufferBytes)
        throw EOutOfMemory();

    TStoredPicture picture;
    picture.pixels = TBitmap(int(h.width), int(h.height), TPixelFormat::pf24bit);
    picture.orientation = OrientationOf(h.orientation);
    // Left unset: a pass writes only its own pixels, and a read that ends
    // early fails as a whole, so no byte of it is used before libpng wrote it.
    std::unique_ptr<std::uint8_t[]> rows;
    if (bufferRows > 0) {
        rows.reset(new (std::nothrow) std::uint8_t[layout.rowBytes * bufferRows]);
        if (!rows)
            throw EOutOfMemory();
    }
    const Target target{picture.pixels.Bits(), picture.pixels.RowBytes(), layout, rows.get()};
    if (!ReadRows(&d, &h, &target))
        throw EPNG(d.state.message);
    return picture;
}

TStoredPicture LoadPngFile(const std::string& fileName)
{
    const std::vector<std::uint8_t> bytes = ReadWholeFile(fileName);
    return ReadPng(bytes.data(), bytes.size());
}

} // namespace porumeka
