// The moulding: one profile across the frame, lit from the upper left, with
// a wood grain along each side, and the eight frame pieces cut from it.
#pragma once

#include "tools/frameart/Raster.h"

#include <array>
#include <cstdint>
#include <string>

namespace porumeka {
namespace frameart {

// The line next to the picture area: red 128, green 128, blue 64.
constexpr TPixel kOlive = {128, 128, 64, 255};

// Depths across the moulding are measured on the profile of the top and
// left sides ("profile units"): 23 pixels of wood from the outer edge
// (0) inward, then the olive line from 23 to 24.
constexpr double kProfileWood = 23;
constexpr double kBandStart = 10, kBandEnd = 19; // the flat beige band

// One side of a frame as the light sees it.
struct TSideLook {
    double inX = 0, inY = 0; // unit vector from the outer edge toward the picture
    bool lit = true;         // top and left face the light, bottom and right turn from it
    std::uint32_t seed = 0;  // which piece of wood: its grain
};

// Pseudo-random grain of a side at `along` (pixels along the side) and
// `depth` (profile units); about -1..1, smooth along the length.
double Grain(std::uint32_t seed, double along, double depth);

// The colour of the moulding at profile depth p (0 <= p < 24, the olive
// line included) with grain value `grain`.
TColour MouldingColour(const TSideLook& side, double p, double grain);

// A side of the program's frame: its wood is `wood` pixels deep (23 top and
// left, 22 bottom, 21 right); the narrower sides give up pixels of the flat
// band only, so every other feature lies at the same distance from the outer
// edge or from the olive line on all four sides and the features meet along
// the mitres.
struct TFrameSide {
    TSideLook look;
    int wood = 23;
    // Profile depth of a point `depth` pixels from this side's outer edge.
    double ToProfile(double depth) const;
    // Pixel `depth` (0 outer edge, `wood` the olive line) at `along`.
    TPixel Pixel(int depth, double along) const;
};

TFrameSide TopSide();
TFrameSide LeftSide();
TFrameSide BottomSide();
TFrameSide RightSide();

// The pixel of a mitred corner where `a` and `b` meet: the side whose
// profile depth is smaller there owns it; on the join itself both are
// blended into a faint seam, except where both reach the olive line.
TPixel MitrePixel(const TFrameSide& a, int depthA, double alongA,
                  const TFrameSide& b, int depthB, double alongB);

struct TFramePiece {
    std::string name; // Image4 ... Image11
    TRaster picture;
};

// Image4 to Image11 in the order the window draws them.
std::array<TFramePiece, 8> MakeFramePieces();

} // namespace frameart
} // namespace porumeka
