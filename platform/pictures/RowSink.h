// Row sinks: where a reader puts the picture it decodes, a band of rows at
// a time from the top, and the stages a picture's rows may pass through on
// their way into a bitmap. A reader calls, in this order:
//
//   Start(layout)            once, with the whole picture's geometry;
//   RowBuffer(y)             for each row of a band, and writes the row there;
//   PutRows(first, n, rows)  once the band's rows are final;
//   Finish()                 once, after the last band.
//
// Bands are consecutive rows, top first, at most layout.MaxRows each, and
// rows are numbered in the whole picture (0 the top). A reader asked for
// part of the picture hands over a rectangle of it that holds the part,
// layout.Part: the part itself where that comes cheap, more where its
// decoder works in larger pieces. TCutSink, the first stage after every
// reader, keeps the part alone. A reader that fails part way stops
// calling; the sink is then left unfinished. A stage wraps the sink after
// it and hands on what it makes of the rows.
#pragma once

#include "platform/pictures/Bitmap.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace porumeka {

// What a reader tells a sink before the first row.
struct TRowLayout {
    // The whole picture, in pixels.
    int Width = 0;
    int Height = 0;
    // The part of it the reader hands over: every row buffer holds
    // Part.Width() pixels, from column Part.Left on; empty when nothing of
    // the picture is. Unset: the whole picture.
    std::optional<TRect> Part;
    // pf24bit: blue, green, red for each pixel; pf8bit: one index into
    // Palette for each pixel. A sink takes one of these two.
    TPixelFormat Format = TPixelFormat::pf24bit;
    std::vector<TRGBQuad> Palette;
    // The most rows one PutRows hands over: a few, or every row of the
    // part for a reader whose rows are final only at the end.
    int MaxRows = 1;
    // The ICC profile the file gives for its colours, as stored; empty when
    // it gives none. The rows are as the file stores them, in the profile's
    // colours: TColourSink makes them sRGB.
    std::vector<std::uint8_t> IccProfile;

    // The part handed over: Part, or the whole picture.
    TRect HandedOver() const { return Part ? *Part : Rect(0, 0, Width, Height); }
};

class TRowSink {
public:
    virtual ~TRowSink() = default;

    virtual void Start(const TRowLayout& layout) = 0;
    // Where the reader writes row `y`: room for one row of the layout's
    // pixels, valid until the PutRows that hands the row over returns.
    virtual std::uint8_t* RowBuffer(int y) = 0;
    // Rows first to first + count - 1 are final; rows[i] is the RowBuffer
    // of row first + i. A stage may change them in place before it hands
    // them on.
    virtual void PutRows(int first, int count, std::uint8_t* const* rows) = 0;
    virtual void Finish() = 0;
};

// A reader writes every byte of a picture's rows once, and each fresh page
// of a large block of rows costs a fault on its first write: large pages
// make 512 times fewer. Only a hint, for the whole large pages inside the
// block, which the system may decline; for the blocks of rows the sinks
// hold.
void AdviseLargePages(std::uint8_t* data, std::size_t size);

// The end of the line: the rows in a bitmap of the layout's format, the
// palette included, holding the layout's part of the picture. The rows are
// written straight into the bitmap.
class TBitmapSink final : public TRowSink {
public:
    TBitmapSink() = default;
    // Writes into `picture`'s own rows when it has the layout's size, part
    // and format (a shared picture gets its own copy first, as on any write);
    // makes a new bitmap otherwise.
    explicit TBitmapSink(TBitmap picture) : bitmap_(std::move(picture)) {}

    void Start(const TRowLayout& layout) override;
    std::uint8_t* RowBuffer(int y) override;
    void PutRows(int first, int count, std::uint8_t* const* rows) override;
    void Finish() override {}

    // The picture so far: the whole one once the reader has finished.
    const TBitmap& Bitmap() const { return bitmap_; }
    TBitmap Take() { return std::move(bitmap_); }

private:
    TBitmap bitmap_;
    std::uint8_t* bits_ = nullptr;
    std::size_t stride_ = 0;
    int top_ = 0;
};

// Keeps of the rectangle a reader hands over only the part `part` asks
// for (the whole picture when null), clipped to what is handed over: the
// sink after it starts with that part, and sees its rows and columns alone.
// Where the reader hands over the part itself, rows pass straight through.
class TCutSink final : public TRowSink {
public:
    TCutSink(TRowSink& next, TPartRequest part) : next_(next), part_(std::move(part)) {}

    void Start(const TRowLayout& layout) override;
    std::uint8_t* RowBuffer(int y) override;
    void PutRows(int first, int count, std::uint8_t* const* rows) override;
    void Finish() override { next_.Finish(); }

private:
    TRowSink& next_;
    TPartRequest part_;
    TRect handed_;
    TRect kept_;
    bool sameColumns_ = true;
    std::size_t pixelBytes_ = 3;
    int maxRows_ = 1;
    // MaxRows rows of what is handed over, for rows that are not kept or
    // whose columns are cut.
    std::vector<std::uint8_t> spare_;
    std::size_t spareStride_ = 0;
    std::vector<std::uint8_t*> out_;
};

// Palette rows to 24-bit rows: each index becomes its palette entry's
// colour (indices past the palette black); 24-bit rows pass unchanged.
class TWidenSink final : public TRowSink {
public:
    explicit TWidenSink(TRowSink& next) : next_(next) {}

    void Start(const TRowLayout& layout) override;
    std::uint8_t* RowBuffer(int y) override;
    void PutRows(int first, int count, std::uint8_t* const* rows) override;
    void Finish() override { next_.Finish(); }

private:
    TRowSink& next_;
    bool widen_ = false;
    int width_ = 0;
    int maxRows_ = 1;
    // MaxRows rows of indices, indexStride_ apart from firstIndex_ on.
    static constexpr std::size_t kIndexAlign = 64;
    std::vector<std::uint8_t> indices_;
    std::uint8_t* firstIndex_ = nullptr;
    std::size_t indexStride_ = 0;
    std::vector<std::uint8_t*> out_;    // the next sink's rows of a band
    // Each index's colour: blue, green, red and a spare byte, so that a
    // pixel is one four-byte store.
    std::uint8_t colourOf_[256][4] = {};
};

// A change of one row of `width` 24-bit pixels (blue, green, red) in which
// each pixel's result depends on that pixel's colour alone.
using TRowTone = void (*)(std::uint8_t* row, int width);

// Runs a tone on every row before handing it on. Palette rows keep their
// indices: the tone changes the palette instead, all 256 entries, black
// past the given ones, which gives every pixel the colour the tone would
// give it once widened. Without a tone rows pass unchanged.
class TToneSink final : public TRowSink {
public:
    TToneSink(TRowSink& next, TRowTone tone) : next_(next), tone_(tone) {}

    void Start(const TRowLayout& layout) override;
    std::uint8_t* RowBuffer(int y) override { return next_.RowBuffer(y); }
    void PutRows(int first, int count, std::uint8_t* const* rows) override;
    void Finish() override { next_.Finish(); }

private:
    TRowSink& next_;
    TRowTone tone_;
    bool toneRows_ = false;
    int width_ = 0;
};

// Hands the rows of `picture` to `sink` as a reader would: 8-bit pictures
// as palette rows, 24-bit ones as they are, any other format at 24 bits;
// a part of a picture as the part of its picture it is.
// Rows are copied into the sink's buffers, except where a buffer is the
// picture's own row: `picture` may be the Bitmap() of a TBitmapSink at the
// end of the line that was given it, whose rows then change in place. The
// layout carries `iccProfile`, the profile of the file the picture came from.
void SendRows(const TBitmap& picture, TRowSink& sink, const std::vector<std::uint8_t>& iccProfile = {});

} // namespace porumeka
