/*
 * Turns rasters into BMP, icon and PNG bytes in memory; two small functions move such byte vectors
 * to and from disk. The encoders append to a growing vector, so the order of the calls is the file
 * layout, and the BMP reader relies on the fixed offsets that this order produces. Both BMP
 * encoders share one header writer, while the icon encoder picks a raw bitmap or the PNG encoder
 * for each picture. PNG output runs through libpng, whose error jump is confined to one small
 * function so that C++ cleanup happens outside it.
 */
#include "tools/frameart/Codecs.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <png.h>

namespace porumeka {
namespace frameart {

namespace {

// Appends the low 16 bits, least significant byte first whatever the host's byte order: 0x1234
// becomes 34 12.
void Put16(TBytes& out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(TBytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// Has no bounds check, so the caller must know that at + 1 is inside the vector. DecodeBmp refuses
// files under 54 bytes before it reads a header field.
std::uint32_t Get16(const TBytes& in, std::size_t at) { return std::uint32_t(in[at]) | std::uint32_t(in[at + 1]) << 8; }
std::uint32_t Get32(const TBytes& in, std::size_t at) { return Get16(in, at) | Get16(in, at + 2) << 16; }

constexpr std::uint32_t kPixelsPerMetre = 3780; // 96 dots per inch

// Fixes the sizes and the pixel offset in advance, so the caller must append exactly `colours`
// four-byte table entries and then the padded rows. With 256 colours the pixels start at 14 + 40 +
// 1024 = 1078.
TBytes BmpHeaders(int width, int height, int bits, std::uint32_t colours)
{
    // Rounds a row up to whole 32-bit words. A 24-bit row of 5 pixels has 120 bits: (120 + 31) /
    // 32 = 4 words, or 16 bytes.
    const std::uint32_t stride = (std::uint32_t(width) * std::uint32_t(bits) + 31) / 32 * 4;
    const std::uint32_t imageBytes = stride * std::uint32_t(height);
    const std::uint32_t offset = 14 + 40 + 4 * colours;
    TBytes out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageBytes);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, std::uint32_t(width));
    Put32(out, std::uint32_t(height)); // positive: bottom-up
    Put16(out, 1);
    Put16(out, unsigned(bits));
    Put32(out, 0); // BI_RGB
    Put32(out, imageBytes);
    Put32(out, kPixelsPerMetre);
    Put32(out, kPixelsPerMetre);
    Put32(out, colours);
    Put32(out, 0);
    return out;
}

} // namespace

TBytes EncodeBmp24(const TRaster& picture)
{
    TBytes out = BmpHeaders(picture.Width(), picture.Height(), 24, 0);
    // Must bring each row to the stride in the headers. For 5 pixels, 15 bytes leave a remainder
    // of 3, so the pad is 1; the outer % 4 turns 4 into 0 when the row already fits.
    const std::size_t pad = (4 - std::size_t(picture.Width()) * 3 % 4) % 4;
    for (int y = picture.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const TPixel& p = picture.At(x, y);
            out.push_back(p.b);
            out.push_back(p.g);
            out.push_back(p.r);
        }
        out.insert(out.end(), pad, 0);
    }
    return out;
}

namespace {

// One icon picture as an icon file stores it: a BITMAPINFOHEADER of twice
// the height, the BGRA rows bottom-up, then the AND mask (zero: opaque).
TBytes IconDib(const TRaster& picture)
{
    const int w = picture.Width(), h = picture.Height();
    // The mask has one bit per pixel and its rows are also padded to 32 bits: 48 pixels need two
    // words, 8 bytes.
    const std::size_t maskRow = (std::size_t(w) + 31) / 32 * 4;
    TBytes out;
    Put32(out, 40);
    Put32(out, std::uint32_t(w));
    // The height counts the colour rows and the mask rows together.
    Put32(out, std::uint32_t(2 * h));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, std::uint32_t(std::size_t(w) * std::size_t(h) * 4 + maskRow * std::size_t(h)));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const TPixel& p = picture.At(x, y);
            out.insert(out.end(), {p.b, p.g, p.r, p.a});
        }
    out.insert(out.end(), maskRow * std::size_t(h), 0);
    return out;
}

} // namespace

TBytes EncodeIco(const std::vector<TRaster>& pictures)
{
    std::vector<TBytes> images;
    // Width alone decides the form. The images are encoded before the directory is written because
    // each entry needs its image's final size.
    for (const TRaster& picture : pictures)
        images.push_back(picture.Width() > 64 ? EncodePng(picture) : IconDib(picture));
    TBytes out;
    Put16(out, 0);
    Put16(out, 1); // an icon
    Put16(out, unsigned(images.size()));
    // The images start after the 6-byte header and one 16-byte entry each: for 8 pictures, at byte
    // 134. They must be appended in the order of the entries, or these offsets would point at the
    // wrong image.
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int w = pictures[i].Width(), h = pictures[i].Height();
        out.push_back(std::uint8_t(w >= 256 ? 0 : w)); // 0 stands for 256
        out.push_back(std::uint8_t(h >= 256 ? 0 : h));
        out.push_back(0); // no palette
        out.push_back(0);
        Put16(out, 1);  // planes
        Put16(out, 32); // bits per pixel
        Put32(out, std::uint32_t(images[i].size()));
        Put32(out, offset);
        offset += std::uint32_t(images[i].size());
    }
    for (const TBytes& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

TBytes EncodeBmp8(int width, int height, const std::vector<TPixel>& palette,
                  const std::vector<std::uint8_t>& indices)
{
    // Only the counts are checked, not the index values; an index past a short palette lands on
    // one of the zero entries that fill the table up to 256.
    if (palette.size() > 256 || indices.size() != std::size_t(width) * std::size_t(height))
        throw std::runtime_error("8-bit BMP: bad palette or index count");
    TBytes out = BmpHeaders(width, height, 8, 256);
    for (std::size_t i = 0; i < 256; ++i) {
        const TPixel p = i < palette.size() ? palette[i] : TPixel{0, 0, 0, 0};
        out.push_back(p.b);
        out.push_back(p.g);
        out.push_back(p.r);
        out.push_back(0);
    }
    const std::size_t pad = (4 - std::size_t(width) % 4) % 4;
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = indices.data() + std::size_t(y) * std::size_t(width);
        out.insert(out.end(), row, row + width);
        out.insert(out.end(), pad, 0);
    }
    return out;
}

// Checks the header fields in turn, each check relying on the ones before it, then undoes the row
// order and the BGR byte order. The result is opaque, as the file carries no alpha.
TRaster DecodeBmp(const TBytes& file, int* bitsPerPixel, int* paletteSize)
{
    auto fail = [](const char* why) { throw std::runtime_error(std::string("BMP read-back: ") + why); };
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        fail("no BMP signature");
    if (Get32(file, 2) != file.size())
        fail("file size field disagrees with the file");
    if (Get32(file, 14) != 40)
        fail("info header is not 40 bytes");
    // A height stored as negative, which marks a top-down file, comes out below zero here and is
    // refused.
    const int width = int(Get32(file, 18));
    const int height = int(Get32(file, 22));
    const int bits = int(Get16(file, 28));
    if (width <= 0 || height <= 0 || Get16(file, 26) != 1 || Get32(file, 30) != 0)
        fail("unexpected size, planes or compression");
    if (bits != 24 && bits != 8)
        fail("unexpected depth");
    const std::uint32_t colours = Get32(file, 46);
    if ((bits == 24 && colours != 0) || (bits == 8 && colours != 256))
        fail("unexpected colour table");
    const std::size_t offset = Get32(file, 10);
    if (offset != 54 + 4 * std::size_t(colours))
        fail("pixels do not follow the headers");
    const std::size_t stride = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    // This equality keeps the row reads below inside the buffer.
    if (Get32(file, 34) != stride * std::size_t(height) || file.size() != offset + stride * std::size_t(height))
        fail("image size disagrees with the dimensions");
    TRaster picture(width, height);
    for (int y = 0; y < height; ++y) {
        // Row 0 of the raster is the last row in the file.
        const std::uint8_t* row = file.data() + offset + stride * std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            TPixel& p = picture.At(x, y);
            if (bits == 24) {
                p = {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
            } else {
                // A byte index cannot pass the table, which is known to have 256 entries by now.
                const std::uint8_t* q = file.data() + 54 + 4 * std::size_t(row[x]);
                p = {q[2], q[1], q[0], 255};
            }
        }
        for (std::size_t i = std::size_t(width) * std::size_t(bits) / 8; i < stride; ++i)
            if (row[i] != 0)
                fail("row padding is not zero");
    }
    // The optional results are written after the last check, so a failed read leaves them
    // untouched.
    if (bitsPerPixel)
        *bitsPerPixel = bits;
    if (paletteSize)
        *paletteSize = int(colours);
    return picture;
}

// ---- PNG -------------------------------------------------------------------

namespace {

// libpng calls this with each piece of output; the pointer it hands back is the vector registered
// in EncodePng.
void AppendPngBytes(png_structp png, png_bytep data, std::size_t size)
{
    auto* out = static_cast<TBytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// The writer and its picture information, destroyed on every path.
struct TPngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    TPngWriter()
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png)
            info = png_create_info_struct(png);
        // Covers the failure of either call. The destructor does not run for an object whose
        // constructor throws, so the writer must be released here.
        if (!info) {
            png_destroy_write_struct(&png, nullptr);
            throw std::runtime_error("PNG encoder: out of memory");
        }
    }
    ~TPngWriter() { png_destroy_write_struct(&png, &info); }
    TPngWriter(const TPngWriter&) = delete;
    TPngWriter& operator=(const TPngWriter&) = delete;
};

// libpng tells a failure on stderr and jumps back to the setjmp here, so
// nothing in this frame has a destructor to skip.
bool WritePng(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, int colourType,
              png_bytepp rows)
{
    // Returns 0 on the direct call and nonzero when libpng jumps back after an error.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

} // namespace

TBytes EncodePng(const TRaster& picture)
{
    bool opaque = true;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            opaque = opaque && picture.At(x, y).a == 255;
    const std::size_t channels = opaque ? 3 : 4;
    const std::size_t width = std::size_t(picture.Width());

    // All rows are allocated up front, so the pointers collected below stay valid until libpng has
    // read them.
    std::vector<TBytes> rows(std::size_t(picture.Height()), TBytes(width * channels));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < picture.Height(); ++y) {
        TBytes& row = rows[std::size_t(y)];
        for (int x = 0; x < picture.Width(); ++x) {
            const TPixel& p = picture.At(x, y);
            // Alpha comes last, so copying the first three values drops it for an opaque picture.
            const std::uint8_t v[4] = {p.r, p.g, p.b, p.a};
            std::copy(v, v + channels, row.begin() + std::ptrdiff_t(std::size_t(x) * channels));
        }
        pointers.push_back(row.data());
    }

    // Declared before the writer, and so destroyed after it, because libpng keeps the address of
    // this vector.
    TBytes out;
    TPngWriter writer;
    png_set_write_fn(writer.png, &out, AppendPngBytes, nullptr);
    // The exception is thrown here, outside the function that libpng jumps into, so the writer and
    // the rows are released by normal unwinding.
    if (!WritePng(writer.png, writer.info, png_uint_32(picture.Width()), png_uint_32(picture.Height()),
                  opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, pointers.data()))
        throw std::runtime_error("PNG encoder failed");
    return out;
}

void WriteFile(const std::string& path, const TBytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One test is enough: a failed open or write leaves the stream in a failed state, which flush
    // does not clear.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

TBytes ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators take the raw bytes without skipping whitespace; an empty file gives
    // an empty vector.
    return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace frameart
} // namespace porumeka
