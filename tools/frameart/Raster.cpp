/*
 * Converts floating-point colours to bytes and copies pixels between rasters. Enlarging and
 * pasting both go through the stretching copy and inherit its clipping; cropping reads directly.
 */
#include "tools/frameart/Raster.h"

#include <cmath>

namespace porumeka {
namespace frameart {

std::uint8_t ToByte(double v)
{
    // Written as a negation so that NaN also gives 0 and never reaches lround.
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return std::uint8_t(std::lround(v));
}

TPixel ToPixel(TColour c, double alpha)
{
    return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(alpha * 255)};
}

TRaster::TRaster(int width, int height, TPixel fill)
    : width_(width), height_(height), pixels_(std::size_t(width) * std::size_t(height), fill)
{
}

void TRaster::StretchDraw(int left, int top, int w, int h, const TRaster& picture)
{
    if (w <= 0 || h <= 0 || picture.width_ <= 0 || picture.height_ <= 0)
        return;
    for (int dy = 0; dy < h; ++dy) {
        const int y = top + dy;
        if (y < 0 || y >= height_)
            continue;
        // Picks the nearest source row by rounding down, with a 64-bit product against overflow.
        // Two rows stretched to five are read as 0, 0, 0, 1, 1.
        const int sy = int(std::int64_t(dy) * picture.height_ / h);
        for (int dx = 0; dx < w; ++dx) {
            const int x = left + dx;
            if (x < 0 || x >= width_)
                continue;
            At(x, y) = picture.At(int(std::int64_t(dx) * picture.width_ / w), sy);
        }
    }
}

TRaster TRaster::Enlarged(int factor) const
{
    TRaster big(width_ * factor, height_ * factor);
    big.StretchDraw(0, 0, big.width_, big.height_, *this);
    return big;
}

// Does not clip, so the rectangle must lie inside this raster.
TRaster TRaster::Crop(int left, int top, int w, int h) const
{
    TRaster part(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            part.At(x, y) = At(left + x, top + y);
    return part;
}

void TRaster::Paste(int left, int top, const TRaster& picture)
{
    // Equal sizes make the scaling an exact one-to-one copy.
    StretchDraw(left, top, picture.width_, picture.height_, picture);
}

} // namespace frameart
} // namespace porumeka
