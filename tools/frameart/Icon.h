// The program's icon: a small wooden frame of the window's kind around a
// tiny landscape, drawn afresh at each size.
#pragma once

#include "tools/frameart/Raster.h"

#include <array>
#include <cstdint>
#include <vector>

namespace porumeka {
namespace frameart {

constexpr std::array<int, 8> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// Paints the landscape into the rectangle (left, top, w, h) of `target`.
void PaintLandscape(TRaster& target, int left, int top, int w, int h);

// The icon at size x size pixels, opaque.
TRaster RenderIcon(int size);

struct TIndexedPicture {
    std::vector<TPixel> palette; // at most 256 entries
    std::vector<std::uint8_t> indices;
};

// Reduces a picture to at most 256 colours (median cut; exact when it has
// no more than 256).
TIndexedPicture Quantise(const TRaster& picture);

} // namespace frameart
} // namespace porumeka
