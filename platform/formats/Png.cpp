// libpng lives in this file only. libpng reports a fatal error by calling
// the error function, which must not return; ours keeps the library's text
// and longjmps back to the setjmp of the function that called into the
// library. As in the JPEG code, every function that holds a setjmp is small
// and owns nothing with a destructor, nor does any callback, so the jump
// never skips a C++ destructor; the C++ code around them owns the libpng
// structures and buffers, and turns a failure into EPNG.
#include "platform/formats/Png.h"

#include "platform/system/Exception.h"
#include "platform/formats/ExifOrientation.h"
#include "platform/system/FileIO.h"

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <png.h>

namespace porumeka {

namespace {

struct TReadState {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Position;
    char Message[256]; // the text of libpng's fatal error
};

void OnError(png_structp png, png_const_charp text)
{
    auto* state = static_cast<TReadState*>(png_get_error_ptr(png));
    std::snprintf(state->Message, sizeof state->Message, "%s", text ? text : "");
    png_longjmp(png, 1);
}

// Warnings, benign errors included, are ignored: what libpng can read on
// from arrives.
void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep out, std::size_t count)
{
    auto* state = static_cast<TReadState*>(png_get_io_ptr(png));
    if (count > state->Size - state->Position)
        png_error(png, "Read Error"); // libpng's own text for a file that ends early
    std::memcpy(out, state->Data + state->Position, count);
    state->Position += count;
}

// The read and info structures, destroyed on every path.
struct TPngDecoder {
    TReadState State{};
    png_structp Png = nullptr;
    png_infop Info = nullptr;

    TPngDecoder(const std::uint8_t* data, std::size_t size)
    {
        State.Data = data;
        State.Size = size;
        Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &State, OnError, OnWarning);
        if (!Png)
            throw EOutOfMemory();
        Info = png_create_info_struct(Png);
        if (!Info) {
            png_destroy_read_struct(&Png, nullptr, nullptr);
            throw EOutOfMemory();
        }
    }
    ~TPngDecoder() { png_destroy_read_struct(&Png, &Info, nullptr); }
    TPngDecoder(const TPngDecoder&) = delete;
    TPngDecoder& operator=(const TPngDecoder&) = delete;
};

struct THeader {
    png_uint_32 Width;
    png_uint_32 Height;
    int BitDepth;
    int ColourType;
    bool Interlaced;
    bool Transparency; // a tRNS chunk
    int Orientation;
    // The iCCP chunk's profile, decompressed, held by libpng's info structure.
    const std::uint8_t* Profile;
    png_uint_32 ProfileSize;
};

// Reads the chunks up to the image data. False on a fatal libpng error.
bool ReadHeader(TPngDecoder* d, THeader* h)
{
    if (setjmp(png_jmpbuf(d->Png)))
        return false;
    png_set_read_fn(d->Png, &d->State, ReadData);
    png_read_info(d->Png, d->Info);
    int interlace = 0;
    png_get_IHDR(d->Png, d->Info, &h->Width, &h->Height, &h->BitDepth, &h->ColourType, &interlace, nullptr,
                 nullptr);
    h->Interlaced = interlace != PNG_INTERLACE_NONE;
    h->Transparency = png_get_valid(d->Png, d->Info, PNG_INFO_tRNS) != 0;
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    h->Orientation = png_get_eXIf_1(d->Png, d->Info, &exifSize, &exif) != 0 && exif
                         ? ExifOrientationOfTiff(exif, exifSize)
                         : 1;
    // libpng has checked the profile against the picture's colour type and
    // dropped a mismatched one with a warning.
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(d->Png, d->Info, &name, &compression, &profile, &profileSize) != 0 && profile) {
        h->Profile = profile;
        h->ProfileSize = profileSize;
    }
    return true;
}

// What libpng is asked to deliver: blue, green, red, then alpha when the
// picture has any, at 16 bits a sample when alpha comes with 16-bit samples
// (so that compositing sees every level of them) and 8 otherwise.
struct TLayout {
    bool Alpha;
    bool Sixteen;
    std::size_t RowBytes;
};

// Where the rows go. Without alpha libpng writes the bitmap's rows itself;
// with it, each row goes through `rows` (one row, or the whole picture for
// an interlaced file, whose passes fill the rows in turn) and is
// composited into the bitmap.
struct TTarget {
    std::uint8_t* Bits;
    std::size_t Stride;
    TLayout Layout;
    std::uint8_t* Rows;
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

void Composite(const TTarget* t, const std::uint8_t* row, png_uint_32 y, png_uint_32 width)
{
    std::uint8_t* out = t->Bits + std::size_t(y) * t->Stride;
    if (t->Layout.Sixteen)
        CompositeRow16(row, out, width);
    else
        CompositeOverWhite(row, out, width);
}

// Sets libpng's transformations for `layout` and reads every row into
// `target`. False on a fatal libpng error.
bool ReadRows(TPngDecoder* d, const THeader* h, const TTarget* target)
{
    if (setjmp(png_jmpbuf(d->Png)))
        return false;
    png_structp png = d->Png;
    png_set_expand(png); // palette to colours, gray below 8 bits to 8, tRNS to alpha
    png_set_gray_to_rgb(png);
    if (h->BitDepth == 16 && !target->Layout.Sixteen)
        png_set_scale_16(png);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, d->Info);
    if (png_get_rowbytes(png, d->Info) != target->Layout.RowBytes)
        png_error(png, "unexpected row layout");

    const png_uint_32 width = h->Width, height = h->Height;
    if (!target->Layout.Alpha) {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png, target->Bits + std::size_t(y) * target->Stride, nullptr);
    } else if (!h->Interlaced) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, target->Rows, nullptr);
            Composite(target, target->Rows, y, width);
        }
    } else {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png, target->Rows + std::size_t(y) * target->Layout.RowBytes, nullptr);
        for (png_uint_32 y = 0; y < height; ++y)
            Composite(target, target->Rows + std::size_t(y) * target->Layout.RowBytes, y, width);
    }
    return true;
}

} // namespace

TStoredPicture ReadPng(const std::uint8_t* data, std::size_t size)
{
    TPngDecoder d(data, size);
    THeader h{};
    if (!ReadHeader(&d, &h))
        throw EPNG(d.State.Message);
    CheckPictureSize(h.Width, h.Height);

    TLayout layout{};
    layout.Alpha = (h.ColourType & PNG_COLOR_MASK_ALPHA) != 0 || h.Transparency;
    layout.Sixteen = layout.Alpha && h.BitDepth == 16;
    layout.RowBytes = std::size_t(h.Width) * (layout.Alpha ? 4 : 3) * (layout.Sixteen ? 2 : 1);
    const std::uint64_t bufferRows = !layout.Alpha ? 0 : h.Interlaced ? h.Height : 1;
    if (layout.RowBytes * bufferRows > kMaxReaderBufferBytes)
        throw EOutOfMemory();

    TStoredPicture picture;
    picture.Pixels = TBitmap(int(h.Width), int(h.Height), TPixelFormat::pf24bit);
    picture.Orientation = OrientationOf(h.Orientation);
    if (h.Profile)
        picture.IccProfile.assign(h.Profile, h.Profile + h.ProfileSize);
    // Left unset: a pass writes only its own pixels, and a read that ends
    // early fails as a whole, so no byte of it is used before libpng wrote it.
    std::unique_ptr<std::uint8_t[]> rows;
    if (bufferRows > 0) {
        rows.reset(new (std::nothrow) std::uint8_t[layout.RowBytes * bufferRows]);
        if (!rows)
            throw EOutOfMemory();
    }
    const TTarget target{picture.Pixels.Bits(), picture.Pixels.RowBytes(), layout, rows.get()};
    if (!ReadRows(&d, &h, &target))
        throw EPNG(d.State.Message);
    return picture;
}

TStoredPicture LoadPngFile(const std::string& fileName)
{
    const std::vector<std::uint8_t> bytes = ReadWholeFile(fileName);
    return ReadPng(bytes.data(), bytes.size());
}

} // namespace porumeka
