// frame-art: draws the frame window's artwork and the program's icon.
//
// It writes, under the resources folder given on the command line:
//   frame/Image4.bmp ... frame/Image11.bmp   the eight frame pieces
//                                            (24-bit BMP, no colour table)
//   icons/porumeka-32.bmp                    the window icon, 32 x 32 in 256 colours
//   icons/hicolor/<N>x<N>/apps/porumeka.png  desktop icons, N = 16 ... 256
//   icons/porumeka.ico                       the Windows program's icon, the
//                                            same pictures in one file
// Every run writes the same bytes. Before writing anything it checks its
// own work on the encoded files read back: each piece's size and where its
// olive pixels lie, and the frame assembled at every square client size from
// 48 to 600 exactly as the window lays it out (nearest-neighbour stretch,
// stacking order): the olive line must surround the picture area there, no
// piece may draw into the picture area and no frame pixel may stay undrawn.
// Any failure ends it with exit status 1 and nothing written.
//
// Run:
//   cmake --build <dir> --target frame-art && <dir>/tools/frameart/frame-art <repo>/resources
// With `--preview <folder>` it also writes PNG views of the assembled frame
// at 600, 480 and 120 pixels, enlarged corners and edges, and an icon sheet
// into <folder> (somewhere outside the repository).
#include "tools/frameart/Codecs.h"
#include "tools/frameart/Icon.h"
#include "tools/frameart/Wood.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace porumeka {
namespace frameart {
namespace {

struct TPlacement {
    int left, top, width, height;
};

// Where the window puts Image4 ... Image11 in a client area of s x s
// (natural size for the corners, the edges stretched along their length).
std::array<TPlacement, 8> Placements(int s)
{
    return {{{0, 0, 24, 24},
             {s - 22, 0, 22, 24},
             {0, s - 23, 24, 23},
             {s - 22, s - 23, 22, 23},
             {0, 23, 24, s - 46},
             {24, 0, s - 46, 24},
             {23, s - 23, s - 45, 23},
             {s - 22, 23, 22, s - 46}}};
}

const std::array<std::pair<int, int>, 8> kPieceSizes = {
    {{24, 24}, {22, 24}, {24, 23}, {22, 23}, {24, 526}, {500, 24}, {500, 23}, {22, 526}}};

// Draws the pieces over `client` in the window's stacking order.
void Assemble(TRaster& client, const std::array<TRaster, 8>& pieces)
{
    const auto places = Placements(client.Width());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        client.StretchDraw(places[i].left, places[i].top, places[i].width, places[i].height, pieces[i]);
}

void Require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error(what);
}

// The assembled frame at s x s: every pixel outside the picture area is
// drawn, none inside it, and the olive line is exactly columns 23 and s-22,
// rows 23 and s-23 around the picture area (columns 24..s-23, rows
// 24..s-24), with no olive pixel anywhere else.
void CheckAssembly(const std::array<TRaster, 8>& pieces, int s)
{
    const TPixel untouched = {1, 2, 3, 0};
    TRaster client(s, s, untouched);
    Assemble(client, pieces);
    for (int y = 0; y < s; ++y) {
        for (int x = 0; x < s; ++x) {
            const TPixel p = client.At(x, y);
            const bool picture = x >= 24 && x <= s - 23 && y >= 24 && y <= s - 24;
            const bool line = !picture && x >= 23 && x <= s - 22 && y >= 23 && y <= s - 23;
            const char* fault = nullptr;
            if (picture && p != untouched)
                fault = "a frame piece draws into the picture area";
            else if (!picture && p == untouched)
                fault = "a frame pixel is left undrawn";
            else if (line && p != kOlive)
                fault = "the olive line has a gap";
            else if (!line && p == kOlive)
                fault = "an olive pixel lies off the line";
            if (fault)
                throw std::runtime_error(std::string(fault) + " at (" + std::to_string(x) + "," + std::to_string(y)
                                         + ") in a client area of " + std::to_string(s) + "x" + std::to_string(s));
        }
    }
}

// Where each piece holds olive pixels, in its own coordinates: the corners
// one pixel at the inner corner, the edges one whole column or row next to
// the picture area, so that stretching along the length keeps it in place.
bool OliveExpected(std::size_t piece, int x, int y)
{
    switch (piece) {
    case 0: return x == 23 && y == 23; // Image4: its row 23 lies under Image8's top row
    case 1: return x == 0 && y == 23;  // Image5: its row 23 lies under Image11's top row
    case 2: return x == 23 && y == 0;  // Image6: its column 23 lies under Image10's first column
    case 3: return x == 0 && y == 0;   // Image7
    case 4: return x == 23;            // Image8
    case 5: return y == 23;            // Image9
    case 6: return y == 0;             // Image10
    default: return x == 0;            // Image11
    }
}

void CheckPiece(std::size_t piece, const std::string& name, const TRaster& picture)
{
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            Require((picture.At(x, y) == kOlive) == OliveExpected(piece, x, y),
                    name + ": olive pixels out of place at (" + std::to_string(x) + "," + std::to_string(y) + ")");
}

std::string PieceFile(const std::string& resources, const std::string& name)
{
    return resources + "/frame/" + name + ".bmp";
}

void WritePreviews(const std::string& folder, const std::array<TRaster, 8>& pieces,
                   const std::vector<std::pair<int, TRaster>>& icons)
{
    std::filesystem::create_directories(folder);
    for (int s : {600, 480, 120}) {
        TRaster client(s, s, TPixel{255, 255, 255, 255});
        PaintLandscape(client, 24, 24, s - 46, s - 47);
        Assemble(client, pieces);
        WriteFile(folder + "/frame-" + std::to_string(s) + ".png", EncodePng(client));
        if (s == 600) {
            // The four corners, 40 pixels each way, eight times enlarged.
            TRaster sheet(2 * 320 + 8, 2 * 320 + 8, TPixel{255, 255, 255, 255});
            sheet.Paste(0, 0, client.Crop(0, 0, 40, 40).Enlarged(8));
            sheet.Paste(328, 0, client.Crop(s - 40, 0, 40, 40).Enlarged(8));
            sheet.Paste(0, 328, client.Crop(0, s - 40, 40, 40).Enlarged(8));
            sheet.Paste(328, 328, client.Crop(s - 40, s - 40, 40, 40).Enlarged(8));
            WriteFile(folder + "/corners-600.png", EncodePng(sheet));
            // A stretch of each edge, five times enlarged, to judge the grain.
            TRaster mid(2 * 600 + 8, 2 * 150 + 8, TPixel{255, 255, 255, 255});
            mid.Paste(0, 0, client.Crop(240, 0, 120, 30).Enlarged(5));
            mid.Paste(0, 158, client.Crop(240, s - 30, 120, 30).Enlarged(5));
            TRaster leftPart = client.Crop(0, 240, 30, 120), rightPart = client.Crop(s - 30, 240, 30, 120);
            TRaster turned(120, 60);
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 30; ++x) {
                    turned.At(y, x) = leftPart.At(x, y);
                    turned.At(y, 30 + x) = rightPart.At(x, y);
                }
            mid.Paste(608, 0, turned.Enlarged(5));
            WriteFile(folder + "/edges-600.png", EncodePng(mid));
        }
    }
    if (icons.empty())
        return;
    // Every icon at its own size, then the small ones enlarged.
    int width = 8, height = 0;
    for (const auto& icon : icons) {
        width += icon.first + 8;
        height = std::max(height, icon.first);
    }
    TRaster sheet(std::max(width, 8 + 4 * (32 * 8 + 8)), height + 16 + 32 * 8 + 8, TPixel{200, 200, 200, 255});
    int x = 8;
    for (const auto& icon : icons) {
        for (int py = 0; py < icon.first; ++py)
            for (int px = 0; px < icon.first; ++px) {
                const TPixel p = icon.second.At(px, py);
                TPixel& d = sheet.At(x + px, 8 + py);
                const double a = p.a / 255.0;
                d = {ToByte(p.r * a + d.r * (1 - a)), ToByte(p.g * a + d.g * (1 - a)), ToByte(p.b * a + d.b * (1 - a)), 255};
            }
        x += icon.first + 8;
    }
    x = 8;
    for (const auto& icon : icons) {
        if (icon.first > 32)
            continue;
        sheet.Paste(x, height + 16, icon.second.Enlarged(8));
        x += icon.first * 8 + 8;
    }
    WriteFile(folder + "/icons.png", EncodePng(sheet));
}

int Run(int argc, char** argv)
{
    std::string resources, preview;
    bool understood = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--preview" && i + 1 < argc)
            preview = argv[++i];
        else if (resources.empty() && arg.rfind("--", 0) != 0)
            resources = arg;
        else
            understood = false;
    }
    if (!understood || resources.empty()) {
        std::fprintf(stderr, "usage: frame-art <resources folder> [--preview <folder>]\n");
        return 2;
    }

    const std::array<TFramePiece, 8> made = MakeFramePieces();
    std::array<TBytes, 8> files;
    std::array<TRaster, 8> readBack;
    for (std::size_t i = 0; i < made.size(); ++i) {
        Require(made[i].picture.Width() == kPieceSizes[i].first && made[i].picture.Height() == kPieceSizes[i].second,
                made[i].name + " has the wrong size");
        files[i] = EncodeBmp24(made[i].picture);
        int bits = 0;
        readBack[i] = DecodeBmp(files[i], &bits);
        Require(bits == 24 && readBack[i].Width() == kPieceSizes[i].first && readBack[i].Height() == kPieceSizes[i].second,
                made[i].name + ".bmp does not read back at its size");
        CheckPiece(i, made[i].name, readBack[i]);
    }
    for (int s = 48; s <= 600; ++s)
        CheckAssembly(readBack, s);

    std::vector<std::pair<int, TRaster>> icons;
    for (int size : kIconSizes)
        icons.emplace_back(size, RenderIcon(size));
    Require(icons[3].first == 32, "the 256-colour icon is drawn at 32 pixels");
    const TIndexedPicture small = Quantise(icons[3].second);
    const TBytes iconBmp = EncodeBmp8(32, 32, small.palette, small.indices);
    int bits = 0, colours = 0;
    const TRaster iconBack = DecodeBmp(iconBmp, &bits, &colours);
    Require(bits == 8 && colours == 256 && iconBack.Width() == 32 && iconBack.Height() == 32,
            "porumeka-32.bmp does not read back as 32 x 32 in 256 colours");

    std::filesystem::create_directories(resources + "/frame");
    for (std::size_t i = 0; i < made.size(); ++i)
        WriteFile(PieceFile(resources, made[i].name), files[i]);
    std::filesystem::create_directories(resources + "/icons");
    WriteFile(resources + "/icons/porumeka-32.bmp", iconBmp);
    for (const auto& icon : icons) {
        const std::string n = std::to_string(icon.first);
        const std::string folder = resources + "/icons/hicolor/" + n + "x" + n + "/apps";
        std::filesystem::create_directories(folder);
        WriteFile(folder + "/porumeka.png", EncodePng(icon.second));
    }
    std::vector<TRaster> icoPictures;
    for (const auto& icon : icons)
        icoPictures.push_back(icon.second);
    WriteFile(resources + "/icons/porumeka.ico", EncodeIco(icoPictures));

    if (!preview.empty()) {
        std::vector<std::pair<int, TRaster>> shown = icons;
        shown.emplace_back(-32, iconBack); // the 256-colour icon beside the others
        for (auto& icon : shown)
            icon.first = icon.second.Width();
        WritePreviews(preview, readBack, shown);
    }
    return 0;
}

} // namespace
} // namespace frameart
} // namespace porumeka

int main(int argc, char** argv)
{
    try {
        return porumeka::frameart::Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frame-art: %s\n", e.what());
        return 1;
    }
}
