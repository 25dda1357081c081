/*
 * Keeps a picture's pixels, palette and channel masks in one reference-counted block that several
 * bitmaps may share. Allocate checks the size and builds a block; calls that edit a block or hand
 * out writable pixels go through Detach first, so that other holders keep their picture.
 * ConvertTo24 instead reads the old block, builds a new one and swaps it in, turning palette
 * indices or masked channels into blue, green, red bytes. Rows are padded to four bytes, so code
 * steps from row to row by the stride, not by the width.
 */
#include "platform/Bitmap.h"

#include "platform/Exception.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace porumeka {

namespace {

// Widens a channel of `bits` bits (1 to 8) to 8 bits by repeating its bit
// pattern, so that zero stays 0 and full scale becomes 255.
std::uint8_t Widen(std::uint32_t value, int bits)
{
    if (bits <= 0)
        return 0;
    if (bits >= 8)
        return static_cast<std::uint8_t>(value >> (bits - 8));
    // The pattern is repeated until at least 8 bits are filled, then the surplus low bits are
    // dropped. For the 5-bit value 16, out becomes 16, then 528 with 10 bits filled, and 528 >> 2
    // gives 132.
    std::uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | value;
        filled += bits;
    }
    return static_cast<std::uint8_t>(out >> (filled - 8));
}

// Reads one channel of a pixel through its mask: the channel's bits, at most
// the top 8 of them, looked up in a table of their widened values, so that
// a picture's pixels cost a shift, a mask and a load each whatever the
// channel's width.
struct ChannelReader {
    int shift = 0;
    std::uint32_t mask = 0; // after the shift: at most 8 bits
    std::uint8_t widened[256] = {};
    explicit ChannelReader(std::uint32_t m)
    {
        // An absent channel keeps mask 0 and so reads entry 0, which is 0, for every pixel. The
        // loop below would also find no set bit to stop at.
        if (m == 0)
            return;
        while (((m >> shift) & 1u) == 0)
            ++shift;
        int bits = 0;
        std::uint32_t rest = m >> shift;
        while (rest & 1u) {
            ++bits;
            rest >>= 1;
        }
        // Any bits of a non-contiguous mask above the first run are ignored;
        // a channel wider than 8 bits keeps its top 8.
        if (bits > 8) {
            // Moving the shift up drops the low bits: a 10-bit channel starting at bit 20 is read
            // as 8 bits from bit 22.
            shift += bits - 8;
            bits = 8;
        }
        mask = (1u << bits) - 1u;
        for (std::uint32_t v = 0; v <= mask; ++v)
            widened[v] = Widen(v, bits);
    }
    std::uint8_t operator()(std::uint32_t pixel) const { return widened[(pixel >> shift) & mask]; }
};

int PaletteSize(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 2;
    case TPixelFormat::pf4bit: return 16;
    case TPixelFormat::pf8bit: return 256;
    default: return 0;
    }
}

} // namespace

int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    // 15-bit pixels still occupy two whole bytes; only their masks differ from the 16-bit ones.
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    }
    return 24;
}

// Bytes in a row, rounded up to a multiple of four: 5 pixels of 24 bits are 120 bits, which take
// 16 bytes. A width whose bit count might overflow gives 0, which CheckPictureSize treats as too
// large.
std::uint64_t RowStride(std::uint64_t width, int bitsPerPixel)
{
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 64;
    if (width > limit)
        return 0;
    return ((width * std::uint64_t(bitsPerPixel) + 31) / 32) * 4;
}

// Measures the picture in its 24-bit form whatever its real format, so one that passes can also go
// through ConvertTo24. Dividing the limit by the stride avoids a product that could overflow.
void CheckPictureSize(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return;
    const std::uint64_t stride = RowStride(width, 24);
    if (stride == 0 || stride > kMaxPictureBytes || height > kMaxPictureBytes / stride)
        throw EOutOfMemory();
}

TBitmap::Data::~Data()
{
    std::free(pixels);
}

std::shared_ptr<TBitmap::Data> TBitmap::Allocate(int width, int height, TPixelFormat format)
{
    // Must come before the casts below, which would turn a negative size into a huge one.
    if (width < 0 || height < 0)
        throw EInvalidGraphic();
    CheckPictureSize(std::uint64_t(width), std::uint64_t(height));
    auto data = std::make_shared<Data>();
    data->width = width;
    data->height = height;
    data->format = format;
    data->stride = static_cast<std::size_t>(RowStride(std::uint64_t(width), BitsPerPixel(format)));
    data->palette.resize(PaletteSize(format));
    if (format == TPixelFormat::pf15bit)
        data->masks = TBitMasks::Rgb555();
    else if (format == TPixelFormat::pf16bit)
        data->masks = TBitMasks::Rgb565();
    else if (format == TPixelFormat::pf32bit)
        data->masks = TBitMasks::Rgb888();
    // A picture without area keeps a null pixel pointer. Otherwise the pixels start zeroed, and
    // come from calloc because the destructor releases them with free.
    if (width > 0 && height > 0) {
        data->pixels = static_cast<std::uint8_t*>(std::calloc(std::size_t(height), data->stride));
        if (!data->pixels)
            throw EOutOfMemory();
    }
    return data;
}

TBitmap::TBitmap(int width, int height, TPixelFormat format) : d_(Allocate(width, height, format)) {}

// Gives this bitmap a block of its own before a change. The copy replaces d_ only once complete,
// so a failed allocation leaves the bitmap as it was.
void TBitmap::Detach()
{
    if (!d_ || d_.use_count() == 1)
        return;
    auto copy = std::make_shared<Data>();
    copy->width = d_->width;
    copy->height = d_->height;
    copy->format = d_->format;
    copy->stride = d_->stride;
    copy->palette = d_->palette;
    copy->masks = d_->masks;
    if (d_->pixels) {
        const std::size_t bytes = std::size_t(d_->height) * d_->stride;
        copy->pixels = static_cast<std::uint8_t*>(std::malloc(bytes));
        if (!copy->pixels)
            throw EOutOfMemory();
        std::memcpy(copy->pixels, d_->pixels, bytes);
    }
    d_ = std::move(copy);
}

// The bitmap must have a block and the row must lie within its height; neither is checked. The
// pointer holds only while this block stays in place, which a later Detach or ConvertTo24 may end.
std::uint8_t* TBitmap::ScanLine(int row)
{
    Detach();
    return d_->pixels + std::size_t(row) * d_->stride;
}

std::uint8_t* TBitmap::Bits()
{
    if (!d_)
        return nullptr;
    Detach();
    return d_->pixels;
}

const std::vector<TRGBQuad>& TBitmap::Palette() const
{
    // Static, so that the returned reference stays valid for a bitmap without a block.
    static const std::vector<TRGBQuad> none;
    return d_ ? d_->palette : none;
}

void TBitmap::SetPalette(std::vector<TRGBQuad> palette)
{
    if (!d_)
        return;
    Detach();
    d_->palette = std::move(palette);
}

TBitMasks TBitmap::Masks() const
{
    return d_ ? d_->masks : TBitMasks{};
}

void TBitmap::SetMasks(TBitMasks masks)
{
    if (!d_)
        return;
    Detach();
    d_->masks = masks;
}

void TBitmap::ConvertTo24()
{
    if (!d_ || d_->format == TPixelFormat::pf24bit)
        return;
    const int width = d_->width;
    const int height = d_->height;
    auto out = Allocate(width, height, TPixelFormat::pf24bit);
    const TPixelFormat format = d_->format;
    const int bpp = BitsPerPixel(format);

    // Palette lookups: pixels whose index lies beyond the palette take black.
    std::vector<TRGBQuad> palette = d_->palette;
    // With one entry for every possible index, the pixel loops need no range check.
    if (bpp <= 8)
        palette.resize(std::size_t(1) << bpp);

    const ChannelReader red(d_->masks.red), green(d_->masks.green), blue(d_->masks.blue);
    // One loop a depth: the test of the depth stays out of the pixel loop.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = d_->pixels + std::size_t(y) * d_->stride;
        std::uint8_t* dst = out->pixels + std::size_t(y) * out->stride;
        auto put = [&palette](std::uint8_t* to, unsigned index) {
            const TRGBQuad& q = palette[index];
            to[0] = q.rgbBlue;
            to[1] = q.rgbGreen;
            to[2] = q.rgbRed;
        };
        auto putPixel = [&](std::uint8_t* to, std::uint32_t pixel) {
            to[0] = blue(pixel);
            to[1] = green(pixel);
            to[2] = red(pixel);
        };
        switch (bpp) {
        case 1:
            for (int x = 0; x < width; ++x, dst += 3)
                put(dst, (src[x >> 3] >> (7 - (x & 7))) & 0x01);
            break;
        case 4:
            for (int x = 0; x < width; ++x, dst += 3)
                put(dst, (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
            break;
        case 8:
            for (int x = 0; x < width; ++x, dst += 3)
                put(dst, src[x]);
            break;
        case 16:
            // Pixels are assembled byte by byte, lowest first, so the result doesn't depend on the
            // machine's byte order or alignment.
            for (int x = 0; x < width; ++x, dst += 3)
                putPixel(dst, std::uint32_t(src[2 * x]) | std::uint32_t(src[2 * x + 1]) << 8);
            break;
        default:
            for (int x = 0; x < width; ++x, dst += 3)
                putPixel(dst, std::uint32_t(src[4 * x]) | std::uint32_t(src[4 * x + 1]) << 8 |
                                  std::uint32_t(src[4 * x + 2]) << 16 | std::uint32_t(src[4 * x + 3]) << 24);
            break;
        }
    }
    // Other bitmaps sharing the old block keep it in its former format.
    d_ = std::move(out);
}

void TBitmap::Fill24(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    if (Empty() || d_->format != TPixelFormat::pf24bit)
        return;
    Detach();
    for (int y = 0; y < d_->height; ++y) {
        std::uint8_t* p = d_->pixels + std::size_t(y) * d_->stride;
        for (int x = 0; x < d_->width; ++x, p += 3) {
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    }
}

} // namespace porumeka
