// HEIF files (HEIC and AVIF) for the tests, the fuzzers' seed corpora and
// the hostile-input test: single images through libheif's encoders (x265
// for HEVC, aom for AV1), and grids, which libheif 1.15 can't write, put
// together box by box from tiles libheif encoded. Nothing here uses the
// program's own code.
#pragma once

#include "testing/Samples.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace porumeka::samples {

enum class HeifCodec { Hevc, Av1 };

// What libheif's encoder is told about one image.
struct HeifFile {
    HeifCodec codec = HeifCodec::Hevc;
    int width = 40;
    int height = 30;
    bool alpha = false;
    int bitDepth = 8;      // 8, 10 or 12
    int quality = 80;      // lossy
    int orientation = 1;   // 1 to 8, written as irot and imir boxes
    Bytes iccProfile;      // a colr box of type prof, when not empty
    // Sample c (red, green, blue, alpha) of pixel (x, y), at the bit depth.
    // Empty: a pattern over the whole range, alpha 0, full and levels between.
    std::function<std::uint16_t(int x, int y, int c)> sample;
};

// The file libheif writes; an encoder error aborts (the files are fixed).
Bytes EncodeHeif(const HeifFile& file);

// A grid image: columns x rows tiles of tileWidth x tileHeight, each
// encoded by libheif from the pattern's pixels at its place (its `sample`,
// without alpha), put together as a grid item of the given output size
// (0: the tiles' size, so that the grid crops nothing), turned by
// `orientation`. With `sameTile`, every reference goes to one tile item (a
// small file declaring many tiles).
struct HeifGrid {
    HeifCodec codec = HeifCodec::Hevc;
    int columns = 2;
    int rows = 2;
    int tileWidth = 64;
    int tileHeight = 64;
    std::uint32_t outputWidth = 0;
    std::uint32_t outputHeight = 0;
    int orientation = 1;
    bool sameTile = false;
    Bytes iccProfile;
    std::function<std::uint16_t(int x, int y, int c)> sample;
};

Bytes EncodeHeifGrid(const HeifGrid& grid);

// Boxes of an ISO base media file, for damaging files: the offset of the
// first box of type `type` (four letters) at or below the top level,
// looking into the meta box and its iprp/ipco; the file's size when there
// is none.
std::size_t HeifBoxOffset(const Bytes& file, const char* type);

// The file with every ispe box's width and height replaced.
Bytes WithHeifImageSize(Bytes file, std::uint32_t width, std::uint32_t height);

// HEIC and AVIF of every form the reader handles, small: both codecs,
// alpha, 10 and 12 bits, every orientation, a grid, an embedded profile,
// and damaged: cut in the boxes and in the coded data.
std::vector<Sample> HeifSamples();

} // namespace porumeka::samples
