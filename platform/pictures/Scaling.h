// Scaling a picture down as its rows come: a row-sink stage that averages
// areas in linear light.
//
// Each pixel of the scaled picture is the mean of the part of the picture
// it covers, every pixel of the picture weighed by how much of it lies
// inside (a box the size of one scaled pixel, laid over the picture). The
// means are taken of light, not of sRGB levels: each level is decoded to
// linear light first and the mean encoded again. The weights are never
// negative, so a hard edge gives no halo or ring, and every pixel of the
// picture counts toward the scaled picture by its area, so nothing that is
// finer than a scaled pixel can alias into a pattern that isn't there.
#pragma once

#include "platform/pictures/RowSink.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace porumeka {

struct TPictureSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TPictureSize& o) const { return Width == o.Width && Height == o.Height; }
};

// A request to scale a picture: given its width and height, the size to
// scale it to (no side larger than the picture's own).
using TScaleRequest = std::function<TPictureSize(int pictureWidth, int pictureHeight)>;

// The sRGB transfer function (IEC 61966-2-1): a level of 0 to 255 as light
// from 0 to 1, and light as the nearest level (clamped to 0 and 255).
float LinearOfLevel(std::uint8_t level);
std::uint8_t LevelOfLinear(float linear);

// Takes 24-bit rows of a picture (put a TWidenSink before it for palette
// rows) and hands the next sink the picture scaled to width x height: a
// whole picture of that size, one row at a time, each as soon as the
// picture's rows under it have come. A side larger than the picture's is
// taken as the picture's: the stage never scales up. At the picture's own
// size the rows pass through unchanged, byte for byte. An empty picture,
// or a side of 0 or less, gives an empty picture. Holds one band of the
// picture's rows (the layout's MaxRows) and two rows of the scaled
// picture's sums, never more.
class TScaleSink final : public TRowSink {
public:
    TScaleSink(TRowSink& next, int width, int height);

    void Start(const TRowLayout& layout) override;
    std::uint8_t* RowBuffer(int y) override;
    void PutRows(int first, int count, std::uint8_t* const* rows) override;
    void Finish() override { next_.Finish(); }

private:
    // Sums one row of the picture across into `across_`, then into the
    // sums of the one or two scaled rows it lies under; hands on every
    // scaled row it completes.
    void AddRow(int y, const std::uint8_t* row);
    void PutScaledRow(int y, const float* sums);

    TRowSink& next_;
    int wantWidth_;
    int wantHeight_;
    bool passThrough_ = false;
    int top_ = 0;              // the first row handed over, in the picture
    std::int64_t fromWidth_ = 0, fromHeight_ = 0;
    std::int64_t toWidth_ = 0, toHeight_ = 0;

    // Across: scaled column x takes taps_ of the picture's columns from
    // first_[x] on, column first_[x] + k weighed by weights_[x taps_ + k]
    // (its share of the scaled column; the weights of one scaled column add
    // up to 1). Every scaled column has the same number of taps, the most
    // any needs, the unneeded ones weighing 0, so that the loop over them
    // never branches on the picture.
    std::vector<int> first_;
    std::vector<float> weights_;
    int taps_ = 1;

    std::vector<std::uint8_t> band_; // the rows handed to us, MaxRows of them
    std::size_t bandStride_ = 0;
    int bandRows_ = 1;
    std::vector<float> across_;      // one picture row summed across
    std::vector<float> sums_[2];     // the scaled rows being summed, by row parity
    std::vector<std::uint8_t*> out_;
};

} // namespace porumeka
