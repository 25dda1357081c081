/*
 * Holds pictures as rows of pixels, padded to 4 bytes with the top row first, in one heap block
 * that bitmaps share through d_ until one of them changes it. Allocate checks the size and builds
 * that block; the methods that change pixels, palette, masks or place call Detach first, so the
 * other holders keep what they had. A bitmap may be a part of a larger picture, and its place
 * there travels with it through copying, cutting and conversion. ConvertTo24 brings the other
 * formats to blue, green, red bytes through the palette or the channel masks. The free functions
 * bound sizes before memory is asked for and clip a requested part.
 */
#include "platform/pictures/Bitmap.h"

#include "platform/system/Exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace porumeka {

namespace {

// Widens a channel of `bits` bits (1 to 8) to 8 bits by repeating its bit
// pattern, so that zero stays 0 and full scale becomes 255.
std::uint8_t Widen(std::uint32_t value, int bits)
{
    // Without bits the loop below would never fill its 8, so a missing channel gives 0.
    if (bits <= 0)
        return 0;
    if (bits >= 8)
        return static_cast<std::uint8_t>(value >> (bits - 8));
    std::uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        // For 3 bits and the value 5 (101) this collects 101101101, nine bits; dropping the lowest
        // leaves 10110110, 182.
        out = (out << bits) | value;
        filled += bits;
    }
    return static_cast<std::uint8_t>(out >> (filled - 8));
}

// An indexed format gets as many entries as its index can name; the others have no palette.
std::size_t PaletteSize(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 2;
    case TPixelFormat::pf4bit: return 16;
    case TPixelFormat::pf8bit: return 256;
    default: return 0;
    }
}

} // namespace

// Turns a channel's mask into a shift, a mask of at most 8 bits and a table of widened values, so
// that reading a pixel needs no arithmetic on depths. 0x07E0, the green of 5-6-5, gives shift 5,
// mask 63 and 64 table entries.
TMaskedPixels::TChannel::TChannel(std::uint32_t m)
{
    if (m == 0)
        return;
    // Ends because the mask has at least one bit set.
    while (((m >> shift_) & 1u) == 0)
        ++shift_;
    int bits = 0;
    std::uint32_t rest = m >> shift_;
    // Counts the unbroken run of ones only; mask bits above a gap are ignored.
    while (rest & 1u) {
        ++bits;
        rest >>= 1;
    }
    // A channel wider than 8 bits keeps its top 8.
    if (bits > 8) {
        // Ten bits from bit 20 (0x3FF00000) become eight bits from bit 22.
        shift_ += bits - 8;
        bits = 8;
    }
    mask_ = (1u << bits) - 1u;
    for (std::uint32_t v = 0; v <= mask_; ++v)
        widened_[v] = Widen(v, bits);
}

// Pixels are put together from bytes, lowest first, whatever the machine's byte order: 00 F8 is
// 0xF800, full red in 5-6-5. Any size other than 2 is read as 4 bytes.
void TMaskedPixels::ToBgr(const std::uint8_t* pixels, int bytesPerPixel, std::size_t count, std::uint8_t* bgr) const
{
    // One loop a size: the test of the size stays out of the pixel loop.
    const auto put = [this](std::uint8_t* to, std::uint32_t pixel) {
        to[0] = blue_(pixel);
        to[1] = green_(pixel);
        to[2] = red_(pixel);
    };
    if (bytesPerPixel == 2) {
        for (std::size_t x = 0; x < count; ++x, pixels += 2, bgr += 3)
            put(bgr, std::uint32_t(pixels[0]) | std::uint32_t(pixels[1]) << 8);
        return;
    }
    for (std::size_t x = 0; x < count; ++x, pixels += 4, bgr += 3)
        put(bgr, std::uint32_t(pixels[0]) | std::uint32_t(pixels[1]) << 8 | std::uint32_t(pixels[2]) << 16 |
                     std::uint32_t(pixels[3]) << 24);
}

int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    // 15-bit pixels take two bytes as well, with one bit outside their masks.
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    }
    return 24;
}

// Bytes in a row, rounded up to a multiple of 4: five pixels of 24 bits are 15 bytes, and the row
// takes 16.
std::uint64_t RowStride(std::uint64_t width, int bitsPerPixel)
{
    // Keeps the product with up to 32 bits, and the 31 added to it, within 64 bits. A width beyond
    // this gives 0, which CheckPictureSize takes as too large.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 64;
    if (width > limit)
        return 0;
    return ((width * std::uint64_t(bitsPerPixel) + 31) / 32) * 4;
}

// Measures the picture as if it had 24 bits a pixel, whatever its format, so one that passes here
// passes again when ConvertTo24 allocates its result.
void CheckPictureSize(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return;
    const std::uint64_t stride = RowStride(width, 24);
    // Divides the limit instead of multiplying the sides, which could overflow.
    if (stride == 0 || stride > kMaxPictureBytes || height > kMaxPictureBytes / stride)
        throw EOutOfMemory();
}

// Bounds a picture by its pixel count and by sides that fit an int, not by the bytes of its rows.
void CheckPartPictureSize(std::uint64_t width, std::uint64_t height)
{
    constexpr std::uint64_t kLargestSide = std::uint64_t(std::numeric_limits<int>::max());
    if (width > kLargestSide || height > kLargestSide ||
        (width != 0 && height > kMaxPartPicturePixels / width))
        throw EOutOfMemory();
}

// The requested rectangle clipped to the picture; without a request, the whole. In a 100 by 50
// picture, (90, 40, 120, 60) becomes (90, 40, 100, 50).
TRect PartOf(const TPartRequest& request, int width, int height)
{
    const TRect whole = Rect(0, 0, std::max(width, 0), std::max(height, 0));
    if (!request)
        return whole;
    const TRect wanted = request(width, height);
    const TRect part = Rect(std::max(wanted.Left, whole.Left), std::max(wanted.Top, whole.Top),
                            std::min(wanted.Right, whole.Right), std::min(wanted.Bottom, whole.Bottom));
    // A request wholly to the right ends up with its left edge past its right one; callers get a
    // plain default rectangle instead.
    return part.Empty() ? TRect() : part;
}

TBitmap::TData::~TData()
{
    // Matches the calloc in Allocate and the malloc in Detach; null, for an empty picture, is
    // fine.
    std::free(Pixels);
}

std::shared_ptr<TBitmap::TData> TBitmap::Allocate(int width, int height, TPixelFormat format)
{
    // Must come before the casts below, which would turn a negative side into a huge one and
    // report the wrong error.
    if (width < 0 || height < 0)
        throw EInvalidGraphic();
    CheckPictureSize(std::uint64_t(width), std::uint64_t(height));
    auto data = std::make_shared<TData>();
    data->Width = width;
    data->Height = height;
    // By default a bitmap is the whole of its picture; the constructor for a part and ConvertTo24
    // overwrite this.
    data->Place = {width, height, 0, 0};
    data->Format = format;
    data->Stride = static_cast<std::size_t>(RowStride(std::uint64_t(width), BitsPerPixel(format)));
    data->Palette.resize(PaletteSize(format));
    if (format == TPixelFormat::pf15bit)
        data->Masks = TBitMasks::Rgb555();
    else if (format == TPixelFormat::pf16bit)
        data->Masks = TBitMasks::Rgb565();
    else if (format == TPixelFormat::pf32bit)
        data->Masks = TBitMasks::Rgb888();
    // An empty picture keeps null pixels: calloc may return null for zero bytes, which would look
    // like a failure.
    if (width > 0 && height > 0) {
        // Zeroed memory matters: Part ORs packed pixels into it.
        data->Pixels = static_cast<std::uint8_t*>(std::calloc(std::size_t(height), data->Stride));
        if (!data->Pixels)
            throw EOutOfMemory();
    }
    return data;
}

TBitmap::TBitmap(int width, int height, TPixelFormat format) : d_(Allocate(width, height, format)) {}

TBitmap::TBitmap(int pictureWidth, int pictureHeight, const TRect& part, TPixelFormat format)
{
    if (pictureWidth < 0 || pictureHeight < 0 || part.Left < 0 || part.Top < 0 || part.Width() < 0 ||
        part.Height() < 0 || part.Right > pictureWidth || part.Bottom > pictureHeight)
        throw EInvalidGraphic();
    // Only the part is allocated and held to the size limit, not the picture around it.
    d_ = Allocate(part.Width(), part.Height(), format);
    d_->Place = {pictureWidth, pictureHeight, part.Left, part.Top};
}

void TBitmap::PlaceInPicture(int pictureWidth, int pictureHeight, int left, int top)
{
    if (left < 0 || top < 0 || pictureWidth - left < Width() || pictureHeight - top < Height())
        throw EInvalidGraphic();
    if (!d_)
        return;
    Detach();
    d_->Place = {pictureWidth, pictureHeight, left, top};
}

// Gives this bitmap data of its own before a change. The copy replaces d_ only once complete, so
// when memory runs out the bitmap still has its old data.
void TBitmap::Detach()
{
    if (!d_ || d_.use_count() == 1)
        return;
    auto copy = std::make_shared<TData>();
    copy->Width = d_->Width;
    copy->Height = d_->Height;
    copy->Place = d_->Place;
    copy->Format = d_->Format;
    copy->Stride = d_->Stride;
    copy->Palette = d_->Palette;
    copy->Masks = d_->Masks;
    if (d_->Pixels) {
        const std::size_t bytes = std::size_t(d_->Height) * d_->Stride;
        copy->Pixels = static_cast<std::uint8_t*>(std::malloc(bytes));
        if (!copy->Pixels)
            throw EOutOfMemory();
        std::memcpy(copy->Pixels, d_->Pixels, bytes);
    }
    d_ = std::move(copy);
}

// The caller must have a bitmap with data and a row within its height; neither is tested here.
// Detaching may move the pixels, so pointers taken earlier can belong to the data left to the
// others.
std::uint8_t* TBitmap::ScanLine(int row)
{
    Detach();
    return d_->Pixels + std::size_t(row) * d_->Stride;
}

std::uint8_t* TBitmap::Bits()
{
    if (!d_)
        return nullptr;
    Detach();
    return d_->Pixels;
}

const std::vector<TRGBQuad>& TBitmap::Palette() const
{
    // Gives the returned reference something lasting to refer to when there is no data.
    static const std::vector<TRGBQuad> none;
    return d_ ? d_->Palette : none;
}

void TBitmap::SetPalette(std::vector<TRGBQuad> palette)
{
    if (!d_)
        return;
    Detach();
    d_->Palette = std::move(palette);
}

TBitMasks TBitmap::Masks() const
{
    return d_ ? d_->Masks : TBitMasks{};
}

// Changes how ConvertTo24 will read the pixels; the pixel bytes stay as they are.
void TBitmap::SetMasks(TBitMasks masks)
{
    if (!d_)
        return;
    Detach();
    d_->Masks = masks;
}

// Builds a new block and swaps it in at the end, so bitmaps sharing the old one are untouched.
void TBitmap::ConvertTo24()
{
    if (!d_ || d_->Format == TPixelFormat::pf24bit)
        return;
    const int width = d_->Width;
    const int height = d_->Height;
    auto out = Allocate(width, height, TPixelFormat::pf24bit);
    out->Place = d_->Place;
    const TPixelFormat format = d_->Format;
    const int bpp = BitsPerPixel(format);

    // Palette lookups: pixels whose index lies beyond the palette take black.
    std::vector<TRGBQuad> palette = d_->Palette;
    // Exactly as many entries as an index can name, so the lookups in the loop need no range
    // check.
    if (bpp <= 8)
        palette.resize(std::size_t(1) << bpp);

    const TMaskedPixels masked(d_->Masks);
    // One loop a depth: the test of the depth stays out of the pixel loop.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = d_->Pixels + std::size_t(y) * d_->Stride;
        std::uint8_t* dst = out->Pixels + std::size_t(y) * out->Stride;
        auto put = [&palette](std::uint8_t* to, unsigned index) {
            const TRGBQuad& q = palette[index];
            to[0] = q.rgbBlue;
            to[1] = q.rgbGreen;
            to[2] = q.rgbRed;
        };
        switch (bpp) {
        case 1:
            // The leftmost pixel is the top bit: pixel 10 is in byte 1, shifted down by 5.
            for (int x = 0; x < width; ++x, dst += 3)
                put(dst, (src[x >> 3] >> (7 - (x & 7))) & 0x01);
            break;
        case 4:
            // Even pixels sit in the high half: the byte 0x3A holds 3, then 10.
            for (int x = 0; x < width; ++x, dst += 3)
                put(dst, (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
            break;
        case 8:
            for (int x = 0; x < width; ++x, dst += 3)
                put(dst, src[x]);
            break;
        // Only 16 and 32 bits arrive here, since 24 returned at the start; these are the 2 and 4
        // bytes ToBgr tells apart.
        default:
            masked.ToBgr(src, bpp / 8, std::size_t(width), dst);
            break;
        }
    }
    d_ = std::move(out);
}

// Takes `part` in the whole picture's coordinates, not this bitmap's. If this one starts at column
// 100, a part from column 120 is read from its column 20, and the result is again placed at 120.
TBitmap TBitmap::Part(const TRect& part) const
{
    const int left = part.Left - PartLeft();
    const int top = part.Top - PartTop();
    if (part.Width() < 0 || part.Height() < 0 || left < 0 || top < 0 || left + part.Width() > Width() ||
        top + part.Height() > Height())
        throw EInvalidGraphic();
    TBitmap out(PictureWidth(), PictureHeight(), part, PixelFormat());
    if (!d_)
        return out;
    // The new bitmap has its format's default palette and masks, under which the copied pixels
    // could mean other colours.
    out.d_->Palette = d_->Palette;
    out.d_->Masks = d_->Masks;
    const int bpp = BitsPerPixel(d_->Format);
    for (int y = 0; y < out.Height(); ++y) {
        const std::uint8_t* from = ScanLine(top + y);
        std::uint8_t* to = out.d_->Pixels + std::size_t(y) * out.d_->Stride;
        if (bpp >= 8) {
            const std::size_t bytes = std::size_t(bpp / 8);
            std::memcpy(to, from + std::size_t(left) * bytes, std::size_t(out.Width()) * bytes);
            continue;
        }
        // 1 or 4 bits: pixels packed from the top bit of each byte down.
        const int perByte = 8 / bpp;
        const unsigned mask = (1u << bpp) - 1u;
        for (int x = 0; x < out.Width(); ++x) {
            const int sx = left + x;
            // The part may start inside a byte, so each pixel is moved singly. With 4 bits and
            // left 3, the first pixel comes from the low half of byte 1 and goes to the high half
            // of byte 0.
            const unsigned v = (from[sx / perByte] >> (8 - bpp * (sx % perByte + 1))) & mask;
            to[x / perByte] |= std::uint8_t(v << (8 - bpp * (x % perByte + 1)));
        }
    }
    return out;
}

void TBitmap::Fill24(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    if (Empty() || d_->Format != TPixelFormat::pf24bit)
        return;
    // Comes after the test, so a call that changes nothing copies nothing.
    Detach();
    // White, black and every gray are one byte value throughout.
    if (red == green && green == blue) {
        for (int y = 0; y < d_->Height; ++y)
            std::memset(d_->Pixels + std::size_t(y) * d_->Stride, red, std::size_t(d_->Width) * 3);
        return;
    }
    for (int y = 0; y < d_->Height; ++y) {
        std::uint8_t* p = d_->Pixels + std::size_t(y) * d_->Stride;
        for (int x = 0; x < d_->Width; ++x, p += 3) {
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    }
}

// Expects colour not yet multiplied by alpha. The 127 rounds the division to the nearest: colour
// 100 at alpha 128 gives 45312 / 255, so 177. Alpha 255 returns the colour itself and alpha 0
// gives 255.
void CompositeOverWhite(const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        const unsigned a = bgra[3];
        const unsigned white = 255 * (255 - a) + 127;
        bgr[0] = static_cast<std::uint8_t>((bgra[0] * a + white) / 255);
        bgr[1] = static_cast<std::uint8_t>((bgra[1] * a + white) / 255);
        bgr[2] = static_cast<std::uint8_t>((bgra[2] * a + white) / 255);
    }
}

} // namespace porumeka
