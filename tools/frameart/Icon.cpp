/*
 * Draws the icon by evaluating a procedural landscape, darkening it along two edges and laying a
 * moulded frame over the border, and separately reduces a raster to a palette. The landscape is a
 * function of relative coordinates, so one description serves any size, with detail chosen from
 * the pixel size. Frame pixels are coloured by their distance from the nearest outer edge, using
 * the side looks, moulding colours and grain shared with the wood code. Painting order matters, as
 * each later layer covers or modifies the earlier ones. Colours are summed as floating point and
 * rounded when a pixel is stored.
 */
#include "tools/frameart/Icon.h"
#include "tools/frameart/Wood.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace porumeka {
namespace frameart {

namespace {

// Peaks at 1 where u equals c and falls in straight lines to 0 at distance w, which gives the
// mountains their sharp tops.
double Tent(double u, double c, double w) { return std::max(0.0, 1 - std::fabs(u - c) / w); }

// A rounded counterpart to Tent: the slope is zero at the centre and at distance w, so a hill
// blends into its base line without a kink. Halfway out, t = 0.5 gives 0.75 * 0.75 = 0.5625.
double Bump(double u, double c, double w)
{
    const double t = (u - c) / w;
    return t * t < 1 ? (1 - t * t) * (1 - t * t) : 0;
}

// How much the landscape shows: the smallest icons keep one mountain and a
// plain sun, the larger ones gain a second peak, the sun's glow and a cloud.
enum class TDetail { Tiny, Small, Full };

// Returns the height of the skyline as a v coordinate, so a smaller value is a higher peak. The
// main peak reaches 0.60 - 0.32 = 0.28 and the second one 0.60 - 0.21 = 0.39; taking the larger
// tent makes them overlap instead of adding up.
double MountainRidge(double u, TDetail detail)
{
    if (detail == TDetail::Tiny)
        return 0.62 - 0.34 * Tent(u, 0.36, 0.42);
    return 0.60 - std::max(0.32 * Tent(u, 0.32, 0.34), 0.21 * Tent(u, 0.68, 0.26));
}
double FarHills(double u) { return 0.645 - 0.05 * Bump(u, 0.78, 0.40) - 0.025 * Bump(u, 0.10, 0.30); }
double NearHill(double u) { return 0.80 - 0.11 * Bump(u, 0.22, 0.55); }

double Circle(double u, double v, double cu, double cv, double r)
{
    const double du = u - cu, dv = v - cv;
    return du * du + dv * dv < r * r ? 1.0 : 0.0;
}

// The landscape at (u, v), both 0..1 across the picture, v downward.
TColour Landscape(double u, double v, TDetail detail)
{
    const TColour skyTop = {70, 126, 204}, skyLow = {198, 221, 238};
    TColour c = Mix(skyTop, skyLow, std::clamp(v / 0.60, 0.0, 1.0));
    const double du = u - 0.75, dv = v - 0.23;
    const double sun = std::sqrt(du * du + dv * dv);
    if (detail != TDetail::Tiny) {
        const double glow = std::max(0.0, 1 - sun / 0.30);
        c = c + TColour{60, 45, 10} * (glow * glow);
    }
    if (sun < (detail == TDetail::Tiny ? 0.13 : 0.085))
        c = {255, 246, 212};
    // The bound on v only saves work, as the lowest circle ends at 0.19 + 0.05 = 0.24. Taking the
    // maximum joins the three circles into one shape, which turns slightly more transparent below
    // 0.17.
    if (detail == TDetail::Full && v < 0.24) {
        const double cloud = std::max({Circle(u, v, 0.20, 0.19, 0.05), Circle(u, v, 0.27, 0.16, 0.065),
                                       Circle(u, v, 0.35, 0.19, 0.045)});
        if (cloud > 0)
            c = Mix(c, TColour{255, 255, 255}, 0.85 - 1.5 * std::max(0.0, v - 0.17));
    }

    const double ridge = MountainRidge(u, detail);
    if (v > ridge) {
        // Flanks that rise toward the right face the light from the left.
        const bool lit = MountainRidge(u + 0.002, detail) < MountainRidge(u - 0.002, detail);
        c = lit ? TColour{134, 158, 190} : TColour{98, 118, 154};
        // Snow follows the ridge as a thin band but stops at 0.42, so the second peak at 0.39 gets
        // just a small cap and the lower slopes none.
        if (v < ridge + (detail == TDetail::Tiny ? 0.09 : 0.06) && v < 0.42)
            c = lit ? TColour{244, 246, 250} : TColour{196, 208, 228};
    }
    const double far = FarHills(u);
    if (v > far)
        c = Mix(TColour{150, 196, 96}, TColour{112, 164, 74}, std::clamp((v - far) / 0.12, 0.0, 1.0));
    const double near = NearHill(u);
    if (v > near)
        c = Mix(TColour{104, 160, 62}, TColour{62, 116, 44}, std::clamp((v - near) / 0.16, 0.0, 1.0));
    return c;
}

// Frame width of the icon at each size.
int FrameWidth(int size)
{
    switch (size) {
    case 16: return 3;
    case 22: case 24: return 4;
    case 32: return 6;
    case 48: return 8;
    case 64: return 10;
    default: return int(std::lround(size * 0.14));
    }
}

// At the small sizes each pixel across the frame shows one chosen stretch
// of the profile (profile units), so every band stays a clean line of its
// own colour instead of a blur of its neighbours.
struct TStretch {
    double from, to;
};

// Returns the stretches from the outer edge inward. A list must hold exactly `frame` entries,
// because IconFramePixel indexes it by depth; an empty list tells it to divide the profile evenly.
std::vector<TStretch> PixelProfile(int frame)
{
    const TStretch arris = {0, 0.5}, bead = {0.6, 2.4}, torus = {4.2, 9.4}, torusOuter = {4.4, 6.6},
                   torusInner = {6.8, 9.4}, band = {11, 18}, lip = {19.6, 23}, lipOuter = {19.6, 21.3},
                   lipInner = {21.3, 23}, olive = {23, 24};
    switch (frame) {
    case 3: return {torus, band, lip};
    case 4: return {arris, torus, band, lip};
    case 6: return {arris, bead, torus, band, lip, olive};
    case 8: return {arris, bead, torusOuter, torusInner, band, band, lip, olive};
    case 10: return {arris, bead, torusOuter, torusInner, band, band, band, lipOuter, lipInner, olive};
    default: return {};
    }
}

struct TIconSide {
    TSideLook look;
    int depth;    // pixels from this side's outer edge
    double along; // pixels along the side
};

// Averages the moulding colour over the stretch that this pixel covers. The depth must be from 0
// to frame - 1.
TColour IconFramePixel(const TIconSide& side, int frame)
{
    const double scale = 24.0 / frame; // profile units per icon pixel
    const double along = side.along * scale;
    const std::vector<TStretch> stretches = PixelProfile(frame);
    // With an 18-pixel frame and no chosen stretches, a pixel is 24 / 18 = 1.33 units wide, so
    // depth 3 covers 4.0 to 5.33.
    const TStretch s = stretches.empty() ? TStretch{side.depth * scale, (side.depth + 1) * scale}
                                         : stretches[std::size_t(side.depth)];
    // The grain would read as dirt at the smallest sizes.
    const double grain = stretches.empty() ? 1.0 : frame < 8 ? 0.35 : 0.7;
    constexpr int kSamples = 8;
    TColour sum;
    for (int k = 0; k < kSamples; ++k) {
        // Samples sit at the middle of eight equal parts: for the stretch 4.2 to 9.4 the step is
        // 0.65 and the first sample is at 4.525.
        const double p = s.from + (s.to - s.from) * (k + 0.5) / kSamples;
        sum = sum + MouldingColour(side.look, p, grain * Grain(side.look.seed, along, p));
    }
    return sum * (1.0 / kSamples);
}

} // namespace

// Averages a grid of samples inside each pixel to smooth the hard edges of the shapes. The
// rectangle is not clipped here, so it must lie within the target.
void PaintLandscape(TRaster& target, int left, int top, int w, int h)
{
    const int samples = w < 100 ? 4 : 2;
    const int shorter = std::min(w, h);
    // A 22-pixel icon has 22 - 2 * 4 = 14 pixels inside its frame and gets Tiny, a 24-pixel one
    // has 16 and gets Small, and a 64-pixel one has 44 and gets Full.
    const TDetail detail = shorter < 16 ? TDetail::Tiny : shorter < 40 ? TDetail::Small : TDetail::Full;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TColour sum;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                    sum = sum + Landscape((x + (sx + 0.5) / samples) / w, (y + (sy + 0.5) / samples) / h, detail);
            target.At(left + x, top + y) = ToPixel(sum * (1.0 / (samples * samples)));
        }
}

// Paints the landscape first because the shadow multiplies the pixels already there; the frame
// then fills the border around them.
TRaster RenderIcon(int size)
{
    const int frame = FrameWidth(size);
    TRaster icon(size, size);
    const int inner = size - 2 * frame;
    PaintLandscape(icon, frame, frame, inner, inner);

    // The frame's top and left rails cast a soft shadow onto the picture.
    const double reach = std::max(1.0, size / 28.0);
    for (int y = frame; y < size - frame; ++y)
        for (int x = frame; x < size - frame; ++x) {
            auto ramp = [&](int d) { return std::max(0.0, 1 - (d + 0.5) / reach); };
            const double shade = (1 - 0.38 * ramp(y - frame)) * (1 - 0.30 * ramp(x - frame));
            TPixel& p = icon.At(x, y);
            p = ToPixel(TColour{double(p.r), double(p.g), double(p.b)} * shade);
        }

    const TFrameSide top = TopSide(), left = LeftSide(), bottom = BottomSide(), right = RightSide();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const TIconSide sides[4] = {{top.look, y, double(x)},
                                        {left.look, x, double(y)},
                                        {bottom.look, size - 1 - y, double(x)},
                                        {right.look, size - 1 - x, double(y)}};
            int nearest = 0;
            // The strict comparison keeps the first of equal sides, so the search for ties below
            // need only look at later ones.
            for (int i = 1; i < 4; ++i)
                if (sides[i].depth < sides[nearest].depth)
                    nearest = i;
            const int depth = sides[nearest].depth;
            if (depth >= frame)
                continue;
            // On a corner diagonal two sides are equally near; their colours are averaged and
            // darkened to 0.9.
            TColour c = IconFramePixel(sides[nearest], frame);
            int ties = 1;
            for (int i = nearest + 1; i < 4; ++i)
                if (sides[i].depth == depth) {
                    c = c + IconFramePixel(sides[i], frame);
                    ++ties;
                }
            if (ties > 1)
                c = c * (0.9 / ties); // the mitre's seam
            icon.At(x, y) = ToPixel(c);
        }
    return icon;
}

// Counts the distinct colours, splits them into boxes, averages each box into a palette entry and
// then maps each pixel to its nearest entry. Alpha plays no part.
TIndexedPicture Quantise(const TRaster& picture)
{
    auto key = [](const TPixel& p) { return std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b; };
    // The map's sorted order gives the entries the same starting order on every run.
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            ++counts[key(picture.At(x, y))];

    struct TEntry {
        int rgb[3];
        int count;
    };
    std::vector<TEntry> colours;
    for (const auto& c : counts)
        colours.push_back({{int(c.first >> 16), int(c.first >> 8 & 0xFF), int(c.first & 0xFF)}, c.second});

    // Median cut: split the box with the widest channel range at the
    // median of that channel, until there are 256 boxes or nothing to split.
    struct TBox {
        std::size_t begin, end;
    };
    // Boxes are half-open ranges that together cover `colours` without overlap. Sorting within one
    // box therefore leaves the others intact.
    std::vector<TBox> boxes = {{0, colours.size()}};
    auto range = [&](const TBox& b, int& channel) {
        int best = -1;
        for (int ch = 0; ch < 3; ++ch) {
            int lo = 255, hi = 0;
            for (std::size_t i = b.begin; i < b.end; ++i) {
                lo = std::min(lo, colours[i].rgb[ch]);
                hi = std::max(hi, colours[i].rgb[ch]);
            }
            if (hi - lo > best) {
                best = hi - lo;
                channel = ch;
            }
        }
        return best;
    };
    while (boxes.size() < 256) {
        std::size_t pick = boxes.size();
        int widest = 0, channel = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            int ch = 0;
            // A box with one colour counts as range 0 and is never picked. Larger boxes hold
            // distinct colours and so have a range of at least 1, which means splitting continues
            // down to single colours when there are no more than 256.
            const int r = boxes[i].end - boxes[i].begin > 1 ? range(boxes[i], ch) : 0;
            if (r > widest) {
                widest = r;
                pick = i;
                channel = ch;
            }
        }
        if (pick == boxes.size())
            break;
        TBox& b = boxes[pick];
        std::stable_sort(colours.begin() + std::ptrdiff_t(b.begin), colours.begin() + std::ptrdiff_t(b.end),
                         [channel](const TEntry& a, const TEntry& c) { return a.rgb[channel] < c.rgb[channel]; });
        int total = 0;
        for (std::size_t i = b.begin; i < b.end; ++i)
            total += colours[i].count;
        std::size_t split = b.begin + 1;
        // Advances until the lower part holds half of the pixels, but leaves at least one colour
        // above. Counts 2, 3, 4, 1 total 10; after two colours 2 * 5 reaches 10, so the split
        // falls between 3 and 4.
        for (int seen = 0; split < b.end - 1; ++split) {
            seen += colours[split - 1].count;
            if (2 * seen >= total)
                break;
        }
        const TBox upper = {split, b.end};
        // Must come before push_back, which may move the boxes and leave `b` dangling.
        b.end = split;
        boxes.push_back(upper);
    }

    TIndexedPicture out;
    for (const TBox& b : boxes) {
        double sum[3] = {0, 0, 0};
        int n = 0;
        for (std::size_t i = b.begin; i < b.end; ++i) {
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += double(colours[i].rgb[ch]) * colours[i].count;
            n += colours[i].count;
        }
        // The mean is weighted by pixel count. An empty picture gives 0 / 0 here, which ToByte
        // turns into 0, so the palette still has one entry while the indices stay empty.
        out.palette.push_back(ToPixel({sum[0] / n, sum[1] / n, sum[2] / n}));
    }
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const TPixel p = picture.At(x, y);
            std::size_t best = 0;
            long bestDistance = -1;
            for (std::size_t i = 0; i < out.palette.size(); ++i) {
                const long dr = long(p.r) - out.palette[i].r, dg = long(p.g) - out.palette[i].g,
                           db = long(p.b) - out.palette[i].b;
                const long d = dr * dr + dg * dg + db * db;
                // The first entry is taken through the -1 mark; after that the lowest index wins a
                // tie. With at most 256 entries the result fits in a byte.
                if (bestDistance < 0 || d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            out.indices.push_back(std::uint8_t(best));
        }
    return out;
}

} // namespace frameart
} // namespace porumeka
