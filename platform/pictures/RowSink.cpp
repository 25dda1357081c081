/*
 * Carries picture rows, a band at a time, from a source through wrapped stages to the bitmap that
 * holds them. Start travels down the chain, and a stage alters the layout where it cuts, widens or
 * tones; RowBuffer then lends memory, often the bitmap's own rows, and PutRows passes finished
 * rows on. Strides, tables and buffer pointers are set in Start, so it has to come before the
 * other calls. Row numbers stay those of the whole picture throughout. SendRows drives the same
 * chain from a bitmap already in memory.
 */
#include "platform/pictures/RowSink.h"

#include <algorithm>
#include <cstring>
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace porumeka {

namespace {

// Index row to 24-bit row. Four-byte stores, each overwritten in its last
// byte by the next pixel, except the last pixel, which must not reach past
// the row's pixels.
void WidenRow(const std::uint8_t* index, std::uint8_t* bgr, int width, const std::uint8_t (*colourOf)[4])
{
    // Without this, a width of 0 would make the last store below land three bytes before the row.
    if (width <= 0)
        return;
    // For width 3 the stores cover bytes 0-3 and 3-6, then the three-byte one 6-8: nine bytes
    // exactly.
    for (int x = 0; x + 1 < width; ++x)
        std::memcpy(bgr + 3 * std::size_t(x), colourOf[index[x]], 4);
    std::memcpy(bgr + 3 * std::size_t(width - 1), colourOf[index[width - 1]], 3);
}

} // namespace

void AdviseLargePages(std::uint8_t* data, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(data);
    // Start rounds up and end rounds down to 2 MiB, so neighbouring memory is left out: 4 MiB at
    // address 3 MiB gives 4 to 6 MiB, one large page. A small block can give end below begin,
    // hence the comparison before the unsigned subtraction.
    const std::uintptr_t begin = (address + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (address + size) & ~(kLargePage - 1);
    if (end > begin)
        ::madvise(data + (begin - address), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

// ---- TBitmapSink -----------------------------------------------------------

void TBitmapSink::Start(const TRowLayout& layout)
{
    const TRect part = layout.HandedOver();
    const bool reuse = bitmap_.PictureWidth() == layout.Width && bitmap_.PictureHeight() == layout.Height &&
                       bitmap_.PartLeft() == part.Left && bitmap_.PartTop() == part.Top &&
                       bitmap_.Width() == part.Width() && bitmap_.Height() == part.Height() &&
                       bitmap_.PixelFormat() == layout.Format && !bitmap_.Empty();
    if (!reuse) {
        bitmap_ = TBitmap(); // the old picture goes before the new one is made
        bitmap_ = TBitmap(layout.Width, layout.Height, part, layout.Format);
    }
    top_ = part.Top;
    if (layout.Format == TPixelFormat::pf8bit)
        bitmap_.SetPalette(layout.Palette);
    // Cached for RowBuffer, so it must be taken after the bitmap is settled; replacing bitmap_
    // later would leave the pointer stale.
    bits_ = bitmap_.Bits();
    stride_ = bitmap_.RowBytes();
    if (!reuse && bits_)
        AdviseLargePages(bits_, stride_ * std::size_t(bitmap_.Height()));
}

std::uint8_t* TBitmapSink::RowBuffer(int y)
{
    // The bitmap holds the part alone: with top_ 100, picture row 103 is its row 3.
    return bits_ + std::size_t(y - top_) * stride_;
}

void TBitmapSink::PutRows(int, int, std::uint8_t* const*)
{
    // The rows were written in place.
}

// ---- TCutSink --------------------------------------------------------------

void TCutSink::Start(const TRowLayout& layout)
{
    handed_ = layout.HandedOver();
    const TRect wanted = PartOf(part_, layout.Width, layout.Height);
    // The overlap of what is asked for and what arrives. Rectangles that don't meet give a right
    // edge left of the left one, or a bottom above the top, so such a result is replaced by the
    // plain empty rectangle.
    kept_ = Rect(std::max(wanted.Left, handed_.Left), std::max(wanted.Top, handed_.Top),
                 std::min(wanted.Right, handed_.Right), std::min(wanted.Bottom, handed_.Bottom));
    if (kept_.Empty())
        kept_ = TRect();
    sameColumns_ = kept_.Left == handed_.Left && kept_.Right == handed_.Right;
    pixelBytes_ = layout.Format == TPixelFormat::pf8bit ? 1 : 3;
    maxRows_ = std::max(layout.MaxRows, 1);
    // Spare rows are wanted only where some row or column is dropped.
    if (!(kept_ == handed_) && !handed_.Empty()) {
        spareStride_ = std::size_t(handed_.Width()) * pixelBytes_;
        spare_.assign(spareStride_ * std::size_t(maxRows_), 0);
        out_.assign(std::size_t(maxRows_), nullptr);
    }
    TRowLayout kept = layout;
    // Part stays unset only when the whole picture came in without one and nothing is cut.
    if (!(kept_ == handed_) || layout.Part)
        kept.Part = kept_;
    next_.Start(kept);
}

std::uint8_t* TCutSink::RowBuffer(int y)
{
    // A kept row of full width is written straight into the next sink's buffer. Any other row
    // still needs somewhere to be written, since the reader delivers it regardless.
    if (sameColumns_ && y >= kept_.Top && y < kept_.Bottom)
        return next_.RowBuffer(y);
    // A band is at most maxRows_ consecutive rows, so no two of its rows
    // share a spare row.
    return spare_.data() + std::size_t(y % maxRows_) * spareStride_;
}

void TCutSink::PutRows(int first, int count, std::uint8_t* const* rows)
{
    // Clips the band to the kept rows: with rows 100 to 149 kept, a band of 16 from row 96 gives
    // from 100 and to 112, and the first four entries of rows are skipped.
    const int from = std::max(first, kept_.Top);
    const int to = std::min(first + count, kept_.Bottom);
    if (from >= to)
        return;
    if (sameColumns_) {
        next_.PutRows(from, to - from, rows + (from - first));
        return;
    }
    // Columns count from the left edge handed over, not the picture's: handed from 64 and kept
    // from 70, 24-bit rows skip 18 bytes.
    const std::size_t skip = std::size_t(kept_.Left - handed_.Left) * pixelBytes_;
    const std::size_t bytes = std::size_t(kept_.Width()) * pixelBytes_;
    for (int y = from; y < to; ++y) {
        out_[std::size_t(y - from)] = next_.RowBuffer(y);
        std::memcpy(out_[std::size_t(y - from)], rows[y - first] + skip, bytes);
    }
    next_.PutRows(from, to - from, out_.data());
}

// ---- TWidenSink ------------------------------------------------------------

void TWidenSink::Start(const TRowLayout& layout)
{
    widen_ = layout.Format == TPixelFormat::pf8bit;
    if (!widen_) {
        next_.Start(layout);
        return;
    }
    width_ = layout.HandedOver().Width();
    maxRows_ = std::max(layout.MaxRows, 1);
    // Clears colours left by an earlier Start, so that indices past a shorter palette come out
    // black.
    std::memset(colourOf_, 0, sizeof colourOf_);
    const std::size_t colours = std::min<std::size_t>(layout.Palette.size(), 256);
    for (std::size_t i = 0; i < colours; ++i) {
        colourOf_[i][0] = layout.Palette[i].rgbBlue;
        colourOf_[i][1] = layout.Palette[i].rgbGreen;
        colourOf_[i][2] = layout.Palette[i].rgbRed;
    }
    // Each row of indices starts on a 64-byte boundary, as libjpeg-turbo
    // lays out rows of its own: its quantiser writes them measurably faster
    // there than into rows packed end to end.
    indexStride_ = (std::size_t(width_) + kIndexAlign - 1) / kIndexAlign * kIndexAlign;
    // The extra kIndexAlign bytes leave room to move the first row up to a boundary. The address
    // is read only after assign, which may move the storage.
    indices_.assign(indexStride_ * std::size_t(maxRows_) + kIndexAlign, 0);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(indices_.data());
    // An address 16 past a boundary moves up 48 bytes; the outer remainder turns a move of 64 into
    // 0 when it is aligned already.
    firstIndex_ = indices_.data() + ((kIndexAlign - at % kIndexAlign) % kIndexAlign);
    out_.assign(std::size_t(maxRows_), nullptr);

    // Built afresh rather than copied, so the palette, meaningless for 24-bit rows, is not handed
    // on.
    TRowLayout wide;
    wide.Width = layout.Width;
    wide.Height = layout.Height;
    wide.Part = layout.Part;
    wide.Format = TPixelFormat::pf24bit;
    wide.MaxRows = maxRows_;
    wide.IccProfile = layout.IccProfile;
    next_.Start(wide);
}

std::uint8_t* TWidenSink::RowBuffer(int y)
{
    // A band is at most maxRows_ consecutive rows, so no two of its rows
    // share a buffer.
    if (!widen_)
        return next_.RowBuffer(y);
    return firstIndex_ + std::size_t(y % maxRows_) * indexStride_;
}

void TWidenSink::PutRows(int first, int count, std::uint8_t* const* rows)
{
    if (!widen_) {
        next_.PutRows(first, count, rows);
        return;
    }
    // Rows are widened as they come, while still in the cache.
    for (int i = 0; i < count; ++i) {
        // out_ has maxRows_ entries, so a band longer than the layout's MaxRows would write past
        // its end.
        out_[std::size_t(i)] = next_.RowBuffer(first + i);
        WidenRow(rows[i], out_[std::size_t(i)], width_, colourOf_);
    }
    next_.PutRows(first, count, out_.data());
}

// ---- TToneSink -------------------------------------------------------------

void TToneSink::Start(const TRowLayout& layout)
{
    width_ = layout.HandedOver().Width();
    toneRows_ = tone_ && layout.Format != TPixelFormat::pf8bit;
    if (!tone_ || layout.Format != TPixelFormat::pf8bit) {
        next_.Start(layout);
        return;
    }
    // All 256 colours an index can have, as one row of pixels, toned at
    // once: indices past the palette are black, and the tone may change
    // black too.
    constexpr std::size_t kColours = 256;
    std::uint8_t colours[3 * kColours] = {};
    const std::size_t given = std::min(layout.Palette.size(), kColours);
    for (std::size_t i = 0; i < given; ++i) {
        colours[3 * i] = layout.Palette[i].rgbBlue;
        colours[3 * i + 1] = layout.Palette[i].rgbGreen;
        colours[3 * i + 2] = layout.Palette[i].rgbRed;
    }
    // One call does for the whole palette because a tone looks at each pixel's colour alone, never
    // at its neighbours.
    tone_(colours, static_cast<int>(kColours));
    TRowLayout toned = layout;
    toned.Palette.resize(kColours);
    for (std::size_t i = 0; i < kColours; ++i)
        toned.Palette[i] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 0};
    next_.Start(toned);
}

void TToneSink::PutRows(int first, int count, std::uint8_t* const* rows)
{
    if (toneRows_)
        for (int i = 0; i < count; ++i)
            tone_(rows[i], width_);
    next_.PutRows(first, count, rows);
}

// ---- SendRows --------------------------------------------------------------

void SendRows(const TBitmap& picture, TRowSink& sink, const std::vector<std::uint8_t>& iccProfile)
{
    const TPixelFormat format = picture.PixelFormat();
    if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf8bit) {
        // Converts a copy, as the caller's picture is const; the second call finds 24 bits and
        // goes no deeper.
        TBitmap wide = picture;
        wide.ConvertTo24();
        SendRows(wide, sink, iccProfile);
        return;
    }
    constexpr int kRowsAtOnce = 16;
    TRowLayout layout;
    layout.Width = picture.PictureWidth();
    layout.Height = picture.PictureHeight();
    layout.Part = Rect(picture.PartLeft(), picture.PartTop(), picture.PartLeft() + picture.Width(),
                       picture.PartTop() + picture.Height());
    // An empty whole picture is announced as 0 x 0, while an empty part keeps its picture's size
    // and gets an empty Part. Either way no band follows, but Start and Finish are still called.
    if (picture.Empty() && picture.IsWhole())
        layout.Width = layout.Height = 0;
    if (picture.Empty())
        layout.Part = TRect();
    layout.Format = format;
    if (format == TPixelFormat::pf8bit)
        layout.Palette = picture.Palette();
    layout.MaxRows = kRowsAtOnce;
    layout.IccProfile = iccProfile;
    sink.Start(layout);

    const TRect part = layout.HandedOver();
    // Pixel bytes only, without any padding a bitmap row may have, since a sink's buffer promises
    // room for no more.
    const std::size_t rowBytes = std::size_t(part.Width()) * (format == TPixelFormat::pf8bit ? 1 : 3);
    std::uint8_t* rows[kRowsAtOnce];
    for (int first = part.Top; first < part.Bottom; first += kRowsAtOnce) {
        // The last band may be short: 40 rows go as 16, 16 and 8.
        const int count = std::min(kRowsAtOnce, part.Bottom - first);
        for (int i = 0; i < count; ++i) {
            rows[i] = sink.RowBuffer(first + i);
            const std::uint8_t* from = picture.ScanLine(first + i - part.Top);
            if (rows[i] != from)
                std::memcpy(rows[i], from, rowBytes);
        }
        sink.PutRows(first, count, rows);
    }
    sink.Finish();
}

} // namespace porumeka
