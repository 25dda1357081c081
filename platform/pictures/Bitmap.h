// Device-independent bitmaps in plain C++.
//
// Rows are addressed by index with row 0 the top row; every row starts on a
// multiple of four bytes, and the bytes after a row's last pixel are padding.
// Copies are by value: copies share their pixels until one of them is
// written, so passing a picture from one holder to another costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace porumeka {

enum class TPixelFormat { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

int BitsPerPixel(TPixelFormat format);

struct TRGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    bool operator==(const TRGBQuad& o) const
    {
        return rgbBlue == o.rgbBlue && rgbGreen == o.rgbGreen && rgbRed == o.rgbRed;
    }
};

// Channel masks of a 15-, 16- or 32-bit picture, over the pixel read as a
// little-endian unsigned integer. A mask may have any width and position;
// a channel with an empty mask reads as zero.
struct TBitMasks {
    std::uint32_t Red = 0;
    std::uint32_t Green = 0;
    std::uint32_t Blue = 0;
    static TBitMasks Rgb555() { return {0x7C00, 0x03E0, 0x001F}; }
    static TBitMasks Rgb565() { return {0xF800, 0x07E0, 0x001F}; }
    static TBitMasks Rgb888() { return {0xFF0000, 0x00FF00, 0x0000FF}; }
};

// Reads pixels of 16 or 32 bits through their channel masks: each channel's
// bits, at most the top 8 of them, widened to 8 bits by repeating their bit
// pattern, so that zero stays 0 and full scale becomes 255. Bits of a
// non-contiguous mask above its first run are ignored.
class TMaskedPixels {
public:
    explicit TMaskedPixels(const TBitMasks& masks) : red_(masks.Red), green_(masks.Green), blue_(masks.Blue) {}

    // `count` little-endian pixels of `bytesPerPixel` bytes (2 or 4) as
    // blue, green, red.
    void ToBgr(const std::uint8_t* pixels, int bytesPerPixel, std::size_t count, std::uint8_t* bgr) const;

private:
    // One channel: a shift, a mask and a table of its widened values, so
    // that a pixel costs a shift, a mask and a load whatever the width.
    class TChannel {
    public:
        explicit TChannel(std::uint32_t mask);
        std::uint8_t operator()(std::uint32_t pixel) const { return widened_[(pixel >> shift_) & mask_]; }

    private:
        int shift_ = 0;
        std::uint32_t mask_ = 0; // after the shift: at most 8 bits
        std::uint8_t widened_[256] = {};
    };
    TChannel red_, green_, blue_;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect& o) const
    {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
};

inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

// A request for part of a picture: given the picture's width and height,
// the rectangle of it that is wanted, in the picture's pixels. A reader
// that serves one makes only that part's pixels (clipped to the picture)
// and reads no more of the file than it needs for them and for the same
// messages as the whole picture. Null: the whole picture.
using TPartRequest = std::function<TRect(int pictureWidth, int pictureHeight)>;

// The largest picture the program takes on: its 24-bit form may not exceed
// 1 GiB. Far beyond any camera picture, and it keeps a small hostile file
// from making the program claim the machine's memory.
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t(1) << 30;

// Bytes of one row of `width` pixels at `bitsPerPixel`, rounded up to a
// multiple of four; 0 when the arithmetic would overflow 64 bits.
std::uint64_t RowStride(std::uint64_t width, int bitsPerPixel);

// One row of `width` pixels of blue, green, red and alpha (0 transparent,
// 255 opaque, not premultiplied) over white, as 24-bit pixels: each channel
// c at alpha a gives c a / 255 + 255 - a, rounded to the nearest level.
void CompositeOverWhite(const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t width);

// Throws EOutOfMemory unless a picture of width x height fits the limit in
// its 24-bit form. Readers call it with the header's size before they
// allocate anything.
void CheckPictureSize(std::uint64_t width, std::uint64_t height);

// The most pixels a picture read in part may declare: 2^30, a picture of
// 32768 x 32768 (a 30000 x 20000 panorama is well inside). Only the part is
// held, so memory sets no limit there; this bounds the work instead: a
// reader still passes over the whole picture's data (a JPEG's entropy data
// to its end, a gray JPEG's rows at full width down to the part), and a
// small hostile file declaring more would keep it busy for many seconds.
constexpr std::uint64_t kMaxPartPicturePixels = std::uint64_t(1) << 30;

// Throws EOutOfMemory unless a picture of width x height may be read in
// part: each side fits a bitmap's int and the pixels stay within
// kMaxPartPicturePixels.
void CheckPartPictureSize(std::uint64_t width, std::uint64_t height);

// `part` clipped to a picture of width x height; an empty rectangle at
// (0, 0) when nothing of it lies inside. A null request gives the whole
// picture.
TRect PartOf(const TPartRequest& request, int width, int height);

class TBitmap {
public:
    TBitmap() = default;
    // A bitmap with all pixel bytes zero; the palette of a palette format
    // has as many black entries as the depth allows. An empty picture when
    // either side is zero. Throws EOutOfMemory past the limit or when memory
    // runs out.
    TBitmap(int width, int height, TPixelFormat format);

    // Part of a larger picture: a bitmap of part.Width() x part.Height()
    // pixels that stand at part's place in a picture of pictureWidth x
    // pictureHeight. The pixels start zero as above.
    TBitmap(int pictureWidth, int pictureHeight, const TRect& part, TPixelFormat format);

    // The pixels this bitmap holds.
    int Width() const { return d_ ? d_->Width : 0; }
    int Height() const { return d_ ? d_->Height : 0; }
    bool Empty() const { return Width() == 0 || Height() == 0; }

    // The picture they belong to and where they stand in it. A whole
    // picture is its own size with its pixels at (0, 0); a part read for
    // the window keeps the whole picture's size, which the window's
    // squaring, the work picture's size and the saved-message go by, while
    // only the pixels the window shows exist.
    int PictureWidth() const { return d_ ? d_->Place.PictureWidth : 0; }
    int PictureHeight() const { return d_ ? d_->Place.PictureHeight : 0; }
    int PartLeft() const { return d_ ? d_->Place.PartLeft : 0; }
    int PartTop() const { return d_ ? d_->Place.PartTop : 0; }
    bool IsWhole() const { return PictureWidth() == Width() && PictureHeight() == Height(); }
    TPixelFormat PixelFormat() const { return d_ ? d_->Format : TPixelFormat::pf24bit; }
    std::size_t RowBytes() const { return d_ ? d_->Stride : 0; }

    // Row `row`, 0 the top. The writing form gives this bitmap its own
    // pixels first when they are shared.
    const std::uint8_t* ScanLine(int row) const { return d_->Pixels + std::size_t(row) * d_->Stride; }
    std::uint8_t* ScanLine(int row);

    // All rows as one block, top row first, RowBytes() apart.
    const std::uint8_t* Bits() const { return d_ ? d_->Pixels : nullptr; }
    std::uint8_t* Bits();

    const std::vector<TRGBQuad>& Palette() const;
    void SetPalette(std::vector<TRGBQuad> palette);
    TBitMasks Masks() const;
    void SetMasks(TBitMasks masks);

    // The pixels of `part` (in the picture's pixels, inside those this
    // bitmap holds) as a part of the same picture, in the same format with
    // the same palette and masks. Throws EInvalidGraphic for a part outside.
    TBitmap Part(const TRect& part) const;

    // Makes these pixels the part of a picture of pictureWidth x
    // pictureHeight whose top-left pixel is (left, top): a picture turned
    // after reading keeps its part where the turn takes it. Throws
    // EInvalidGraphic when the pixels don't fit there.
    void PlaceInPicture(int pictureWidth, int pictureHeight, int left, int top);

    // Brings the picture to 24 bits per pixel, every pixel keeping its
    // colour: palette pictures take their entries' colours, 15/16/32-bit
    // channels are read through their masks and narrow channels widened by
    // bit replication, so that full scale stays 255. No change at 24 bits.
    void ConvertTo24();

    // Fills every pixel of a 24-bit picture with one colour.
    void Fill24(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    // True when both bitmaps read the same pixel memory.
    bool SharesPixelsWith(const TBitmap& other) const
    {
        return d_ && other.d_ && d_ == other.d_;
    }

private:
    // Where the held pixels stand: the size of the whole picture and the
    // held part's top-left in it. A whole picture stands at (0, 0) in a
    // picture of its own size.
    struct TPlacement {
        int PictureWidth = 0;
        int PictureHeight = 0;
        int PartLeft = 0;
        int PartTop = 0;
    };
    struct TData {
        int Width = 0;
        int Height = 0;
        TPlacement Place;
        TPixelFormat Format = TPixelFormat::pf24bit;
        std::size_t Stride = 0;
        std::uint8_t* Pixels = nullptr; // calloc'd: fresh pages cost nothing until touched
        std::vector<TRGBQuad> Palette;
        TBitMasks Masks;
        TData() = default;
        TData(const TData&) = delete;
        TData& operator=(const TData&) = delete;
        ~TData();
    };
    static std::shared_ptr<TData> Allocate(int width, int height, TPixelFormat format);
    void Detach();

    std::shared_ptr<TData> d_;
};

} // namespace porumeka
