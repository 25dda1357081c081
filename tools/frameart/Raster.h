// Pictures in memory for the artwork generator: rows of 8-bit RGBA pixels,
// row 0 the top row, no padding. Colour arithmetic is done in doubles on the
// 0..255 scale and rounded once, when a pixel is stored.
#pragma once

#include <cstdint>
#include <vector>

namespace porumeka {
namespace frameart {

struct TColour {
    double r = 0, g = 0, b = 0;
};

inline TColour operator+(TColour a, TColour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline TColour operator*(TColour a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline TColour Mix(TColour a, TColour b, double t) { return a * (1 - t) + b * t; }

struct TPixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const TPixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const TPixel& o) const { return !(*this == o); }
};

std::uint8_t ToByte(double v);
TPixel ToPixel(TColour c, double alpha = 1.0);

class TRaster {
public:
    TRaster() = default;
    TRaster(int width, int height, TPixel fill = TPixel{});

    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixel& At(int x, int y) { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
    const TPixel& At(int x, int y) const { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }

    // Copies `picture` scaled to w x h at (left, top), nearest neighbour:
    // destination offset d takes source offset floor(d * source / destination),
    // the rule of the program's own renderer. Pixels outside are clipped.
    void StretchDraw(int left, int top, int w, int h, const TRaster& picture);
    // The picture scaled up by a whole factor, for looking at pixel detail.
    TRaster Enlarged(int factor) const;
    TRaster Crop(int left, int top, int w, int h) const;
    void Paste(int left, int top, const TRaster& picture);

private:
    int width_ = 0, height_ = 0;
    std::vector<TPixel> pixels_;
};

} // namespace frameart
} // namespace porumeka
