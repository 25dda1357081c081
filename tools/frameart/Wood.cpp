#include "tools/frameart/Wood.h"

#include <algorithm>
#include <cmath>

namespace porumeka {
namespace frameart {

namespace {

// ---- deterministic noise ----------------------------------------------------
// Integer hashing and polynomial interpolation only, so the pictures come
// out the same whatever the maths library.

std::uint32_t Hash(std::int64_t x, std::int64_t y, std::uint32_t seed)
{
    std::uint32_t h = seed * 0x9E3779B9u ^ std::uint32_t(x) * 0x85EBCA6Bu ^ std::uint32_t(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double Lattice(std::int64_t x, std::int64_t y, std::uint32_t seed) { return Hash(x, y, seed) / 4294967296.0; }

double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Smooth value noise in 0..1 with one lattice point per unit.
double Noise(std::uint32_t seed, double x, double y)
{
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = std::int64_t(fx), iy = std::int64_t(fy);
    const double tx = Fade(x - fx), ty = Fade(y - fy);
    const double top = Lattice(ix, iy, seed) * (1 - tx) + Lattice(ix + 1, iy, seed) * tx;
    const double bottom = Lattice(ix, iy + 1, seed) * (1 - tx) + Lattice(ix + 1, iy + 1, seed) * tx;
    return top * (1 - ty) + bottom * ty;
}

double Power(double x, int n)
{
    double r = 1;
    for (int i = 0; i < n; ++i)
        r *= x;
    return r;
}

struct TVector {
    double x, y, z;
};

TVector Normalised(TVector v)
{
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

double Dot(TVector a, TVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Light from the upper left and somewhat in front; the viewer looks
// straight at the frame.
const TVector kLight = Normalised({-1, -1, 1.25});
const TVector kHalfway = Normalised({kLight.x, kLight.y, kLight.z + 1});

// ---- the profile ------------------------------------------------------------

enum class TMaterial { Moulding, Band, Lip, Olive };

struct TSurface {
    TMaterial material;
    double slope;     // rise of the surface per profile unit toward the picture
    double occlusion; // 1 in the open, less in grooves and cast shadows
};

// Slope of a half-round of radius r and height `rise` centred at c.
double RoundSlope(double p, double c, double r, double rise)
{
    const double t = std::clamp((p - c) / r, -0.97, 0.97);
    return -rise * t / (r * std::sqrt(1 - t * t));
}

TSurface Profile(double p, bool lit)
{
    if (p < 3.4) // outer bead; its outer arris is worn a little darker
        return {TMaterial::Moulding, RoundSlope(p, 1.7, 1.7, 1.2), p < 0.5 ? 0.72 : 1.0};
    if (p < 4.2) // the quirk between bead and torus
        return {TMaterial::Moulding, 0.0, 0.78};
    if (p < 9.4) // the main torus
        return {TMaterial::Moulding, RoundSlope(p, 6.8, 2.6, 2.0), 1.0};
    if (p < kBandStart) // the torus drops to the band
        return {TMaterial::Moulding, -1.8, 0.9};
    if (p < kBandEnd) {
        // On the lit sides the torus stands between the light and the
        // band's outer edge.
        double occlusion = 1.0;
        if (lit)
            occlusion = p < 10.5 ? 0.80 : p < 11.2 ? 0.91 : 1.0;
        return {TMaterial::Band, 0.0, occlusion};
    }
    if (p < 19.6) // step down from the band into the lip
        return {TMaterial::Lip, -1.6, 0.9};
    if (p < kProfileWood)
        return {TMaterial::Lip, RoundSlope(p, 21.3, 1.7, 0.9), lit && p < 20.2 ? 0.84 : 1.0};
    return {TMaterial::Olive, 0.0, 1.0};
}

struct TFinish {
    TColour base;
    double gloss;    // strength of the highlight lines, 0..255
    int sharpness;   // exponent of the highlight
    double grain;    // how strongly the grain shows
};

TFinish Finish(TMaterial m)
{
    switch (m) {
    case TMaterial::Moulding:
        return {{172, 92, 38}, 130, 44, 0.16};
    case TMaterial::Band:
        return {{230, 212, 168}, 0, 1, 0.06};
    case TMaterial::Lip:
        return {{92, 52, 28}, 70, 30, 0.14};
    case TMaterial::Olive:
        break;
    }
    return {{kOlive.r, kOlive.g, kOlive.b}, 0, 1, 0};
}

const TColour kHighlight = {255, 226, 176};

} // namespace

double Grain(std::uint32_t seed, double along, double depth)
{
    // Fibres run along the side and wander slowly across it.
    const double q = depth + 2.0 * (Noise(seed + 1, along / 110.0, 3.7) - 0.5)
                   + 0.6 * (Noise(seed + 2, along / 31.0, 7.1) - 0.5);
    const double streak = Noise(seed + 3, along / 24.0, q / 0.9) - 0.5;
    const double fibre = Noise(seed + 4, along / 7.0, q / 0.5) - 0.5;
    const double dark = std::max(0.0, Noise(seed + 5, along / 18.0, q / 0.7) - 0.72) / 0.28;
    return 1.0 * streak + 0.5 * fibre - 1.2 * dark;
}

TColour MouldingColour(const TSideLook& side, double p, double grain)
{
    const TSurface s = Profile(p, side.lit);
    const TFinish f = Finish(s.material);
    if (s.material == TMaterial::Olive)
        return f.base;

    const TVector n = Normalised({-s.slope * side.inX, -s.slope * side.inY, 1});
    const double diffuse = std::max(0.0, Dot(n, kLight)) / kLight.z;
    double shade = (0.38 + 0.62 * diffuse) * s.occlusion;
    if (!side.lit)
        shade *= 0.86;
    TColour c = f.base * (shade * (1 + f.grain * grain));

    if (f.gloss > 0) {
        // Highlight lines: the moulding runs straight along the side, so its
        // normals lie in the plane across the side; the highlight sits where
        // the normal meets the halfway vector's projection onto that plane.
        const double hi = kHalfway.x * side.inX + kHalfway.y * side.inY;
        const double hl = std::sqrt(hi * hi + kHalfway.z * kHalfway.z);
        const double ni = -s.slope / std::sqrt(1 + s.slope * s.slope);
        const double nz = 1 / std::sqrt(1 + s.slope * s.slope);
        const double flat = Power(kHalfway.z / hl, f.sharpness);
        const double peak = Power(std::max(0.0, (ni * hi + nz * kHalfway.z) / hl), f.sharpness);
        const double specular = std::max(0.0, peak - flat) / (1 - flat) * s.occlusion;
        c = c + kHighlight * (specular * f.gloss / 255.0 * (side.lit ? 1.0 : 0.45));
    }
    return c;
}

// ---- the program's frame ----------------------------------------------------

double TFrameSide::ToProfile(double depth) const
{
    const double bandPixels = (kBandEnd - kBandStart) - (kProfileWood - wood);
    if (depth < kBandStart)
        return depth;
    if (depth < kBandStart + bandPixels)
        return kBandStart + (depth - kBandStart) * (kBandEnd - kBandStart) / bandPixels;
    return depth + (kProfileWood - wood);
}

TPixel TFrameSide::Pixel(int depth, double along) const
{
    if (depth >= wood)
        return kOlive;
    constexpr int kSamples = 4;
    TColour sum;
    for (int k = 0; k < kSamples; ++k) {
        const double p = ToProfile(depth + (k + 0.5) / kSamples);
        sum = sum + MouldingColour(look, p, Grain(look.seed, along, p));
    }
    TPixel px = ToPixel(sum * (1.0 / kSamples));
    // The olive colour marks the line next to the picture and nothing else.
    if (px == kOlive)
        px.r = 129;
    return px;
}

TFrameSide TopSide() { return {{0, 1, true, 0x51A3u}, 23}; }
TFrameSide LeftSide() { return {{1, 0, true, 0x7E11u}, 23}; }
TFrameSide BottomSide() { return {{0, -1, false, 0x2C6Du}, 22}; }
TFrameSide RightSide() { return {{-1, 0, false, 0x93F5u}, 21}; }

TPixel MitrePixel(const TFrameSide& a, int depthA, double alongA,
                  const TFrameSide& b, int depthB, double alongB)
{
    if (depthA >= a.wood && depthB >= b.wood)
        return kOlive;
    const double pa = a.ToProfile(depthA + 0.5), pb = b.ToProfile(depthB + 0.5);
    if (pa < pb)
        return a.Pixel(depthA, alongA);
    if (pb < pa)
        return b.Pixel(depthB, alongB);
    // The joint itself: a thin dark seam where the two lengths of wood meet.
    const TPixel x = a.Pixel(depthA, alongA), y = b.Pixel(depthB, alongB);
    constexpr double kSeam = 0.45;
    TPixel seam = ToPixel({(x.r + y.r) * kSeam, (x.g + y.g) * kSeam, (x.b + y.b) * kSeam});
    if (seam == kOlive)
        seam.r = 129;
    return seam;
}

std::array<TFramePiece, 8> MakeFramePieces()
{
    const TFrameSide top = TopSide(), left = LeftSide(), bottom = BottomSide(), right = RightSide();
    // Grain coordinates follow the pieces as the window places them: the
    // top edge's source column c is `along` c on the top side, and the
    // corners carry on from the edges' first and last source pixels, so
    // the grain runs on across each corner-to-edge seam.
    constexpr int kEdgeLong = 500, kEdgeTall = 526;

    TRaster topLeft(24, 24), topRight(22, 24), bottomLeft(24, 23), bottomRight(22, 23);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            topLeft.At(x, y) = MitrePixel(top, y, x - 24, left, x, y - 23);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 22; ++x)
            topRight.At(x, y) = MitrePixel(top, y, kEdgeLong + x, right, 21 - x, y - 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 24; ++x)
            bottomLeft.At(x, y) = MitrePixel(left, x, kEdgeTall + y, bottom, 22 - y, x - 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 22; ++x)
            bottomRight.At(x, y) = MitrePixel(right, 21 - x, kEdgeTall + y, bottom, 22 - y, kEdgeLong + x);

    TRaster leftEdge(24, kEdgeTall), topEdge(kEdgeLong, 24), bottomEdge(kEdgeLong, 23), rightEdge(22, kEdgeTall);
    for (int y = 0; y < kEdgeTall; ++y) {
        for (int x = 0; x < 24; ++x)
            leftEdge.At(x, y) = left.Pixel(x, y);
        for (int x = 0; x < 22; ++x)
            rightEdge.At(x, y) = right.Pixel(21 - x, y);
    }
    for (int x = 0; x < kEdgeLong; ++x) {
        for (int y = 0; y < 24; ++y)
            topEdge.At(x, y) = top.Pixel(y, x);
        for (int y = 0; y < 23; ++y)
            bottomEdge.At(x, y) = bottom.Pixel(22 - y, x);
    }

    return {{{"Image4", topLeft}, {"Image5", topRight}, {"Image6", bottomLeft}, {"Image7", bottomRight},
             {"Image8", leftEdge}, {"Image9", topEdge}, {"Image10", bottomEdge}, {"Image11", rightEdge}}};
}

} // namespace frameart
} // namespace porumeka
