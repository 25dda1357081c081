// make-sample: draws the bundled sample picture, a small country scene
// (sky, sun, clouds, hills, a house and a tree), and writes it as JPEG
// through the program's own JPEG picture, or as a 24-bit BMP.
//
//   make-sample OUTPUT.jpg|OUTPUT.bmp [WIDTHxHEIGHT]
//
// The default size is 800x600. Every shape is laid out in fractions of the
// picture's size, so any size gives the same scene; the tests use it to
// make pictures of the sizes they need.
#include "platform/pictures/Bitmap.h"
#include "platform/system/Exception.h"
#include "platform/formats/Jpeg.h"
#include "testing/Samples.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using porumeka::TBitmap;
using porumeka::TPixelFormat;

// Paints a scene by working out a colour for any point, then averaging and encoding the result.
// main reads the arguments, Draw asks Scene::At for four colours per pixel, and the ending of the
// output name decides whether WriteBmp or TJPEGImage stores the bitmap. Scene keeps only the
// aspect ratio, so the colour of a point depends on nothing drawn before. Its layers run from back
// to front, each one after the sky taking the colour so far and returning either that or its own.
// Colours stay in doubles on the 0..255 scale until Byte rounds them.
struct Colour {
    double r, g, b;
};

// The clamp lets callers pass ratios that run past either end. Sky gives a t above 1 for every y
// below the 0.7 mark and simply stays at the horizon colour.
Colour Mix(Colour a, Colour b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The scene as a function of a point in [0,1) x [0,1), y downwards.
class Scene {
public:
    explicit Scene(double aspect) : aspect_(aspect) {}

    // The order is the stacking order. Hills ignores c wherever it covers a point, so running it
    // after House would paint meadow over the walls.
    Colour At(double x, double y) const
    {
        Colour c = Sky(x, y);
        c = Sun(x, y, c);
        c = Clouds(x, y, c);
        c = Hills(x, y, c);
        c = House(x, y, c);
        c = Tree(x, y, c);
        return c;
    }

private:
    // Distance in units of the picture's height, so circles stay round.
    double Dist(double x0, double y0, double x1, double y1) const
    {
        // x is a fraction of the width, so it is multiplied by width / height to match y. At
        // 800x600 a radius of 0.075 is 45 pixels both ways: 0.075 * 600 down, and 0.075 / 1.333 *
        // 800 across.
        const double dx = (x1 - x0) * aspect_;
        const double dy = y1 - y0;
        return std::sqrt(dx * dx + dy * dy);
    }

    static Colour Sky(double, double y)
    {
        const Colour zenith{40, 90, 190};
        const Colour horizon{250, 200, 150};
        // The exponent holds the blue longer at the top: halfway to the horizon, at y = 0.35, the
        // mix is about 0.38 instead of 0.5.
        return Mix(zenith, horizon, std::pow(y / 0.7, 1.4));
    }

    Colour Sun(double x, double y, Colour c) const
    {
        const double d = Dist(x, y, 0.78, 0.22);
        if (d < 0.075)
            return Mix(Colour{255, 250, 210}, Colour{255, 220, 90}, d / 0.075);
        // The glow fades into whatever is behind it. The share of c is 0.2 at the rim of the disc
        // and 1 at distance 0.2, so no outer edge shows; at 0.1375 it is 0.6.
        if (d < 0.2)
            return Mix(Colour{255, 225, 140}, c, (d - 0.075) / 0.125 * 0.8 + 0.2);
        return c;
    }

    Colour Clouds(double x, double y, Colour c) const
    {
        struct Puff {
            double x, y, r;
        };
        static const Puff puffs[] = {
            {0.16, 0.17, 0.055}, {0.22, 0.14, 0.07}, {0.29, 0.17, 0.055}, {0.22, 0.19, 0.05},
            {0.50, 0.09, 0.04},  {0.55, 0.07, 0.05}, {0.60, 0.09, 0.04},
        };
        // The first puff that contains the point wins, so where puffs overlap the earlier entry in
        // the table supplies the shading.
        for (const Puff& p : puffs) {
            const double d = Dist(x, y, p.x, p.y);
            if (d < p.r) {
                // Lit from the sun's side: a touch of shade underneath.
                const double shade = std::clamp((y - p.y) / p.r, 0.0, 1.0) * 0.25;
                return Mix(Colour{255, 255, 255}, Colour{190, 195, 215}, shade);
            }
        }
        return c;
    }

    // Both hill lines give the y of the crest, and a smaller y is higher up. This one stays within
    // 0.49..0.67, the nearer one within 0.61..0.79.
    static double FarHill(double x) { return 0.58 - 0.06 * std::sin(x * 5.0 + 0.6) - 0.03 * std::sin(x * 11.0); }
    static double NearHill(double x) { return 0.70 - 0.07 * std::sin(x * 3.2 + 2.2) - 0.02 * std::sin(x * 9.0 + 1.0); }

    static Colour Hills(double x, double y, Colour c)
    {
        // The near hill is tested first, so it hides the far one wherever both cover the point.
        const double near = NearHill(x);
        if (y >= near) {
            // Stripes of a mown meadow, darker toward the bottom.
            const double stripe = 0.5 + 0.5 * std::sin((x * 2.0 + y * 9.0) * 6.0);
            const Colour grass = Mix(Colour{110, 175, 60}, Colour{80, 145, 45}, stripe * 0.5);
            return Mix(grass, Colour{45, 95, 30}, (y - near) / (1.0 - near + 1e-9) * 0.7);
        }
        const double far = FarHill(x);
        if (y >= far)
            return Mix(Colour{120, 160, 110}, Colour{90, 140, 80}, (y - far) / 0.15);
        return c;
    }

    static Colour House(double x, double y, Colour c)
    {
        const double left = 0.20, right = 0.42, eaves = 0.52, floor = 0.74;
        const double ridge = 0.38, overhang = 0.025;
        const double mid = (left + right) / 2;
        // Roof: a triangle over the walls, a little wider than them.
        if (y >= ridge && y < eaves) {
            const double half = (right - left) / 2 + overhang;
            // Half the roof's width at this height: 0 at the ridge, 0.135 at the eaves, and 0.0675
            // midway at y = 0.45.
            const double reach = half * (y - ridge) / (eaves - ridge);
            // Points beside the triangle fall through to the tests below, so the chimney shows
            // only above the slope. Its left side, x = 0.36, disappears behind the roof at about y
            // = 0.43.
            if (std::fabs(x - mid) <= reach) {
                // A dark line starts every 1/60 of the picture's height, 10 pixels at a height of
                // 600, and fills 15% of that step.
                const bool tile = std::fmod((y - ridge) * 60.0, 1.0) < 0.15;
                return tile ? Colour{120, 40, 30} : Colour{180, 60, 45};
            }
        }
        // Chimney on the right slope.
        if (x >= 0.36 && x < 0.385 && y >= 0.39 && y < 0.46)
            return Colour{140, 70, 60};
        // From here on the point is known to lie within the walls, which is why the door needs no
        // lower limit of its own.
        if (x < left || x >= right || y < eaves || y >= floor)
            return c;
        // Door.
        if (x >= mid - 0.025 && x < mid + 0.025 && y >= 0.62)
            return (x > mid + 0.012 && y > 0.675 && y < 0.69) ? Colour{230, 200, 90} : Colour{110, 65, 35};
        // Two windows with cross bars, lit warm.
        for (const double wx : {left + 0.035, right - 0.075}) {
            if (x >= wx && x < wx + 0.04 && y >= 0.57 && y < 0.64) {
                const bool bar = std::fabs(x - (wx + 0.02)) < 0.003 || std::fabs(y - 0.605) < 0.004;
                return bar ? Colour{250, 250, 245} : Colour{255, 215, 120};
            }
        }
        // Plank walls.
        const bool seam = std::fmod((y - eaves) * 90.0, 1.0) < 0.12;
        return seam ? Colour{205, 180, 140} : Colour{240, 225, 190};
    }

    Colour Tree(double x, double y, Colour c) const
    {
        const double tx = 0.62;
        // The trunk is tested before the leaves, so its top, from 0.56 down to the crown's lower
        // edge, stands in front of them.
        if (x >= tx - 0.012 && x < tx + 0.012 && y >= 0.56 && y < 0.72)
            return Colour{100, 65, 35};
        // The smallest of the three distances makes the crown the union of three circles of radius
        // 0.07.
        const double d = std::min({Dist(x, y, tx, 0.50), Dist(x, y, tx - 0.035, 0.55), Dist(x, y, tx + 0.035, 0.55)});
        if (d < 0.07) {
            // Leaves catch the light from the upper right.
            const double light = std::clamp(0.5 + (x - tx) * 4.0 - (y - 0.5) * 4.0, 0.0, 1.0);
            return Mix(Colour{35, 105, 40}, Colour{90, 165, 60}, light);
        }
        return c;
    }

    double aspect_;
};

std::uint8_t Byte(double v)
{
    // Clamping comes before the narrowing, because a value such as 256 would otherwise wrap to 0.
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

TBitmap Draw(int width, int height)
{
    TBitmap bitmap(width, height, TPixelFormat::pf24bit);
    // The cast avoids integer division, which would turn 800 / 600 into 1 and stretch the circles.
    const Scene scene(double(width) / height);
    for (int row = 0; row < height; ++row) {
        // The pointer is fetched anew for each row, so the loop does not rely on rows following
        // one another in memory.
        std::uint8_t* p = bitmap.ScanLine(row);
        for (int col = 0; col < width; ++col, p += 3) {
            // Four samples a pixel keep the edges smooth.
            Colour sum{0, 0, 0};
            for (const double dy : {0.25, 0.75})
                for (const double dx : {0.25, 0.75}) {
                    // The samples sit a quarter and three quarters into the pixel, so even the
                    // last one, (width - 0.25) / width, stays below 1.
                    const Colour c = scene.At((col + dx) / width, (row + dy) / height);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                }
            // Bytes are stored blue, green, red.
            p[0] = Byte(sum.b / 4);
            p[1] = Byte(sum.g / 4);
            p[2] = Byte(sum.r / 4);
        }
    }
    return bitmap;
}

// A plain 24-bit BMP: BITMAPFILEHEADER, BITMAPINFOHEADER, rows bottom-up.
bool WriteBmp(const TBitmap& bitmap, const std::string& fileName)
{
    porumeka::samples::BmpFile file;
    file.width = bitmap.Width();
    file.height = bitmap.Height();
    // The test comes before the decrement, so the rows run from Height() - 1 down to 0.
    for (int row = bitmap.Height(); row-- > 0;) {
        const std::uint8_t* p = bitmap.ScanLine(row);
        file.pixels.insert(file.pixels.end(), p, p + bitmap.RowBytes());
    }
    const std::vector<std::uint8_t> out = file.Build();
    std::FILE* f = std::fopen(fileName.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose stands first so that the file is closed even after a short write; its own result
    // counts too, since buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && written;
}

// Only the end of text is lowered, so tail must be given in lower case: "A.JPG" matches ".jpg".
bool EndsWith(const std::string& text, const std::string& tail)
{
    // Without this check the subtraction below would wrap round for a text shorter than the tail.
    if (text.size() < tail.size())
        return false;
    std::string end = text.substr(text.size() - tail.size());
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    return end == tail;
}

} // namespace

// Exit status 2 means unusable arguments, including an unknown file ending; 1 means the picture
// could not be made or written.
int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.jpg|OUTPUT.bmp [WIDTHxHEIGHT]\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    int width = 800, height = 600;
    if (argc == 3) {
        char x = 0;
        char rest = 0;
        // Exactly three conversions must succeed. "640x" yields two, while "640x480px" fills rest
        // as well and yields four, so both are refused.
        if (std::sscanf(argv[2], "%d%c%d%c", &width, &x, &height, &rest) != 3 || x != 'x' || width < 1 ||
            height < 1 || width > 20000 || height > 20000) {
            std::fprintf(stderr, "%s: size must be WIDTHxHEIGHT, e.g. 640x480\n", argv[0]);
            return 2;
        }
    }

    try {
        const TBitmap picture = Draw(width, height);
        if (EndsWith(output, ".bmp")) {
            if (!WriteBmp(picture, output)) {
                std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], output.c_str(), std::strerror(errno));
                return 1;
            }
        } else if (EndsWith(output, ".jpg") || EndsWith(output, ".jpeg")) {
            porumeka::TJPEGImage jpeg;
            jpeg.Assign(picture);
            jpeg.SetCompressionQuality(90);
            jpeg.SaveToFile(output);
        } else {
            std::fprintf(stderr, "%s: the output must end in .jpg, .jpeg or .bmp\n", argv[0]);
            return 2;
        }
    } catch (const porumeka::Exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.Message().c_str());
        return 1;
    }
    return 0;
}
