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
#include <memory>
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

// The forms of the scale's inner loops: portable C++; AVX2, its sums 8
// samples a step; or AVX-512 with its byte permutes (64 levels looked up a
// step). Every form gives the same bytes.
enum class TScaleForm { Portable, Avx2, Avx512 };
// Whether this processor can run `form`.
bool ScaleFormRuns(TScaleForm form);
// The fastest form this processor runs.
TScaleForm ScaleForm();

// Where the scale does its work: on the thread that hands it the rows, or
// on a thread of its own beside it, so that the picture is scaled while
// its reader goes on reading; by itself, aside for pictures large enough
// to be worth a thread, on a processor of more than one core. Either way
// gives the same bytes.
enum class TScaleWork { ByItself, Inline, Aside };

// Takes 24-bit rows of a picture (put a TWidenSink before it for palette
// rows) and hands the next sink the picture scaled to width x height: a
// whole picture of that size, one row at a time, each as soon as the
// picture's rows under it have come. A side larger than the picture's is
// taken as the picture's: the stage never scales up. At the picture's own
// size the rows pass through unchanged, byte for byte. An empty picture,
// or a side of 0 or less, gives an empty picture. Holds a few bands of the
// picture's rows (see kAsideBytes), and the sums of two scaled rows taken
// down the picture's columns, never more. `form` must run here.
//
// Working aside, the stage calls the next sink's RowBuffer and PutRows on
// its own thread, between its Start and its Finish, which are called on the
// caller's; what the next sink throws there is thrown to the caller by the
// next RowBuffer, PutRows or Finish.
class TScaleSink final : public TRowSink {
public:
    TScaleSink(TRowSink& next, int width, int height, TScaleForm form = ScaleForm(),
               TScaleWork work = TScaleWork::ByItself);
    ~TScaleSink() override;
    TScaleSink(const TScaleSink&) = delete;
    TScaleSink& operator=(const TScaleSink&) = delete;

    void Start(const TRowLayout& layout) override;
    std::uint8_t* RowBuffer(int y) override;
    void PutRows(int first, int count, std::uint8_t* const* rows) override;
    void Finish() override;

    // The most bytes of the picture's rows held for a thread aside: the
    // rows it works on and those the reader fills meanwhile.
    static constexpr std::size_t kAsideBytes = std::size_t(3) << 20;

private:
    struct TAside;

    // The rows first to first + count - 1 of the picture (each of them in
    // it), summed down into the scaled rows they lie under; hands on every
    // scaled row they complete.
    void AddRows(int first, int count, const std::uint8_t* const* rows);
    void PutScaledRow(int y);
    // The thread aside: takes the rows as they are put, until the last.
    void WorkAside();
    void StopAside() noexcept;

    TRowSink& next_;
    int wantWidth_;
    int wantHeight_;
    TScaleForm form_;
    TScaleWork work_;
    bool passThrough_ = false;
    int top_ = 0;              // the first row handed over, in the picture
    std::int64_t fromWidth_ = 0, fromHeight_ = 0;
    std::int64_t toWidth_ = 0, toHeight_ = 0;
    std::size_t samples_ = 0;  // of a picture row: three a pixel

    // Down: a picture row wholly inside a scaled row adds its light to
    // that row's sums as it is; one that straddles two adds its share of
    // each. Across, from the sums of a finished scaled row: scaled column
    // x takes the picture's columns from first_[x] on, weighed by lanes_
    // (see scaling::TAcross), which also divide by the area summed.
    std::vector<int> first_;
    std::vector<float> lanes_;
    std::size_t chunks_ = 1;

    // The rows handed to us, picture row r at (r mod bandRows_): MaxRows
    // of them, or, working aside, room for the reader to go on while the
    // thread works.
    std::unique_ptr<std::uint8_t[]> band_;
    std::size_t bandStride_ = 0;
    int bandRows_ = 1;
    std::vector<std::uint8_t> spare_; // for rows outside the part, let go
    std::vector<float> sums_[2];     // the scaled rows being summed, by row parity
    bool held_[2] = {false, false};  // whether sums_ holds a sum yet, or is to be started
    std::vector<std::uint32_t> pending_; // integer sums of whole rows, to go into sums_
    int pendingRows_ = 0;
    std::vector<float> light_;       // a scaled row's light, before it is encoded
    std::vector<std::int32_t> steps_;
    std::vector<std::uint8_t*> out_;
    std::unique_ptr<TAside> aside_;
};

} // namespace porumeka
