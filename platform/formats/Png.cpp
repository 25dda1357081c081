// libpng lives in this file only. libpng reports a fatal error by calling
// the error function, which must not return; ours keeps the library's text
// and longjmps back to the setjmp of the function that called into the
// library. As in the JPEG code, every function that holds a setjmp is small
// and owns nothing with a destructor, nor does any callback, so the jump
// never skips a C++ destructor; the C++ code around them owns the libpng
// structures and buffers, and turns a failure into EPNG, or, for image data
// cut short, into the rows it has.
#include "platform/formats/Png.h"

#include "platform/formats/ExifOrientation.h"
#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace porumeka {

namespace {

// libpng's text for image data that ends before the last row while the
// file goes on: the IDAT chunks, or the compressed stream in them, end.
constexpr char kNotEnoughImageData[] = "Not enough image data";

// The bytes libpng reads: the file's, except that where the file ends
// inside an IDAT chunk, that chunk is made to end where the file does. Its
// length says the data the file holds, and a checksum of that data follows
// it, so that libpng reads the image data there is and then finds the file
// at its end; left as it is, libpng would ask for the chunk's data in
// pieces and never get the last piece, which holds what is left.
struct TReadState {
    const std::uint8_t* Data;
    std::size_t Size;     // the bytes libpng may read: the file's, or the cut chunk's end
    std::size_t Position;
    bool Ended;           // a read asked for bytes past the end
    std::size_t CutChunk; // where the cut IDAT chunk starts; 0: none
    std::size_t CutData;  // where the file ends inside its data
    std::uint8_t Length[4];
    std::uint8_t Checksum[4];
    char Message[256];    // the text of libpng's fatal error
};

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void PutBigEndian32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Walks the chunks after the signature as far as they lie whole in the
// file; where the file ends inside an IDAT chunk's data, makes the chunk
// end there.
void FindCutChunk(TReadState& state)
{
    constexpr std::size_t kSignature = 8, kHeader = 8, kChecksum = 4;
    constexpr std::uint32_t kLargestLength = 0x7FFFFFFF; // larger is libpng's error
    std::size_t at = kSignature;
    while (state.Size >= at && state.Size - at >= kHeader) {
        const std::uint32_t length = BigEndian32(state.Data + at);
        if (length > kLargestLength)
            return;
        const std::size_t data = at + kHeader;
        const std::size_t held = state.Size - data;
        if (held >= std::size_t(length) + kChecksum) {
            at = data + length + kChecksum;
            continue;
        }
        if (std::memcmp(state.Data + at + 4, "IDAT", 4) != 0 || held == 0)
            return;
        const std::uint32_t kept = std::uint32_t(std::min<std::size_t>(held, length));
        state.CutChunk = at;
        state.CutData = data + kept;
        PutBigEndian32(state.Length, kept);
        PutBigEndian32(state.Checksum,
                       std::uint32_t(crc32(crc32(0, state.Data + at + 4, 4), state.Data + data, uInt(kept))));
        state.Size = state.CutData + kChecksum;
        return;
    }
}

void OnError(png_structp png, png_const_charp text)
{
    auto* state = static_cast<TReadState*>(png_get_error_ptr(png));
    std::snprintf(state->Message, sizeof state->Message, "%s", text ? text : "");
    png_longjmp(png, 1);
}

// Warnings, benign errors included, are ignored: what libpng can read on
// from arrives.
void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep out, std::size_t count)
{
    auto* state = static_cast<TReadState*>(png_get_io_ptr(png));
    if (count > state->Size - state->Position) {
        state->Ended = true;
        png_error(png, "Read Error"); // libpng's own text for a file that ends early
    }
    const std::size_t from = state->Position;
    state->Position += count;
    if (state->CutChunk == 0 || from + count <= state->CutChunk) {
        std::memcpy(out, state->Data + from, count);
        return;
    }
    // Around the cut chunk, byte by byte: its length, its data, then the
    // checksum in place of what the file holds after the data.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = from + i;
        if (at >= state->CutData)
            out[i] = state->Checksum[at - state->CutData];
        else if (at >= state->CutChunk && at < state->CutChunk + 4)
            out[i] = state->Length[at - state->CutChunk];
        else
            out[i] = state->Data[at];
    }
}

struct THeader {
    png_uint_32 Width;
    png_uint_32 Height;
    int BitDepth;
    int ColourType;
    bool Interlaced;
    bool Transparency; // a tRNS chunk
    int Orientation;
    // The iCCP chunk's profile, decompressed, held by libpng's info structure.
    const std::uint8_t* Profile;
    png_uint_32 ProfileSize;
};

// What libpng is asked to deliver: blue, green, red, then alpha when the
// picture has any, at 16 bits a sample when alpha comes with 16-bit samples
// (so that compositing sees every level of them) and 8 otherwise.
struct TSamples {
    bool Alpha;
    bool Sixteen;
    std::size_t PixelBytes;
};

// How far the rows have got, kept outside the functions that longjmp
// lands in: the pass and its row being read, and the buffer of the row
// being read when the sink's row was asked for before libpng filled it.
struct TProgress {
    int Pass;
    png_uint_32 Row;
    std::uint8_t* Buffer;
};

} // namespace

// The read and info structures, destroyed on every path, and what the
// header said.
struct TPngReader::TDecoder {
    TReadState State{};
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    THeader Header{};
    TProgress Progress{};

    TDecoder(const std::uint8_t* data, std::size_t size)
    {
        State.Data = data;
        State.Size = size;
        FindCutChunk(State);
        Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &State, OnError, OnWarning);
        if (!Png)
            throw EOutOfMemory();
        Info = png_create_info_struct(Png);
        if (!Info) {
            png_destroy_read_struct(&Png, nullptr, nullptr);
            throw EOutOfMemory();
        }
    }
    ~TDecoder() { png_destroy_read_struct(&Png, &Info, nullptr); }
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;
};

namespace {

using TDecoder = TPngReader::TDecoder;

// Reads the chunks up to the image data. False on a fatal libpng error.
bool ReadHeader(TDecoder* d)
{
    if (setjmp(png_jmpbuf(d->Png)))
        return false;
    THeader* h = &d->Header;
    png_set_read_fn(d->Png, &d->State, ReadData);
    png_read_info(d->Png, d->Info);
    int interlace = 0;
    png_get_IHDR(d->Png, d->Info, &h->Width, &h->Height, &h->BitDepth, &h->ColourType, &interlace, nullptr,
                 nullptr);
    h->Interlaced = interlace != PNG_INTERLACE_NONE;
    h->Transparency = png_get_valid(d->Png, d->Info, PNG_INFO_tRNS) != 0;
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    h->Orientation = png_get_eXIf_1(d->Png, d->Info, &exifSize, &exif) != 0 && exif
                         ? ExifOrientationOfTiff(exif, exifSize)
                         : 1;
    // libpng has checked the profile against the picture's colour type and
    // dropped a mismatched one with a warning.
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(d->Png, d->Info, &name, &compression, &profile, &profileSize) != 0 && profile) {
        h->Profile = profile;
        h->ProfileSize = profileSize;
    }
    return true;
}

// Sets libpng's transformations for `samples`. The passes of an interlaced
// picture are read as they are stored, each a picture of its own, and put
// in place here: libpng's own interlace handling would want every row of
// the picture kept until the last pass. False on a fatal libpng error.
bool SetTransformations(TDecoder* d, const TSamples* samples)
{
    if (setjmp(png_jmpbuf(d->Png)))
        return false;
    png_structp png = d->Png;
    png_set_expand(png); // palette to colours, gray below 8 bits to 8, tRNS to alpha
    png_set_gray_to_rgb(png);
    if (d->Header.BitDepth == 16 && !samples->Sixteen)
        png_set_scale_16(png);
    png_set_bgr(png);
    png_read_update_info(png, d->Info);
    if (png_get_rowbytes(png, d->Info) != std::size_t(d->Header.Width) * samples->PixelBytes)
        png_error(png, "unexpected row layout");
    return true;
}

// 16-bit samples, big-endian as PNG stores them: composited over white as
// CompositeOverWhite does at 8 bits, c a / m + m - a with m = 65535, then
// rounded to the nearest 8-bit level.
void CompositeRow16(const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, bgra += 8, bgr += 3) {
        const std::uint64_t a = std::uint64_t(bgra[6]) << 8 | bgra[7];
        const std::uint64_t white = 65535 * (65535 - a) + 32767;
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t v = std::uint64_t(bgra[2 * c]) << 8 | bgra[2 * c + 1];
            const std::uint64_t mixed = (v * a + white) / 65535;
            bgr[c] = static_cast<std::uint8_t>((mixed * 255 + 32767) / 65535);
        }
    }
}

// `count` pixels of libpng's output from pixel `first` on as blue, green,
// red.
void ToBgr(const TSamples* samples, const std::uint8_t* decoded, std::size_t first, std::size_t count,
           std::uint8_t* bgr)
{
    const std::uint8_t* from = decoded + first * samples->PixelBytes;
    if (!samples->Alpha)
        std::memcpy(bgr, from, count * 3);
    else if (samples->Sixteen)
        CompositeRow16(from, bgr, count);
    else
        CompositeOverWhite(from, bgr, count);
}

// What ReadRows works with: the part, the row libpng writes into when
// that is not the sink's row, and for an interlaced picture the part's
// rows, asked of the sink up front.
struct TRowPlan {
    TRect Part;
    TSamples Samples;
    std::uint8_t* Decoded; // one row of the picture as libpng delivers it
    std::uint8_t* Pixels;  // one row of a pass as blue, green, red
    std::uint8_t* const* PartRows;
};

// Adam7: each pass's first row and column and the steps between its rows
// and its columns.
struct TPass {
    png_uint_32 Top, Left, RowStep, ColumnStep;
};
constexpr TPass kPasses[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                              {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

png_uint_32 PassCount(png_uint_32 size, png_uint_32 start, png_uint_32 step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

// Hands over the row just read, which lies in the part: libpng wrote it
// into the sink's row, or into the plan's, from where it is put there.
void KeepPlainRow(TDecoder* d, const TRowPlan* plan, TRowSink* sink)
{
    const int y = int(d->Progress.Row);
    std::uint8_t* row = d->Progress.Buffer;
    if (!row) {
        row = sink->RowBuffer(y);
        ToBgr(&plan->Samples, plan->Decoded, std::size_t(plan->Part.Left), std::size_t(plan->Part.Width()), row);
    }
    d->Progress.Buffer = nullptr;
    sink->PutRows(y, 1, &row);
}

// Reads every row of a picture that is not interlaced, handing over the
// part's rows one at a time: libpng writes straight into the sink's row
// where the part takes whole rows without alpha. False on a fatal libpng
// error, with the progress saying where.
bool ReadPlainRows(TDecoder* d, const TRowPlan* plan, TRowSink* sink)
{
    if (setjmp(png_jmpbuf(d->Png)))
        return false;
    const TRect& part = plan->Part;
    const bool straight = !plan->Samples.Alpha && part.Left == 0 && part.Width() == int(d->Header.Width);
    for (png_uint_32 y = 0; y < d->Header.Height; ++y) {
        const bool kept = int(y) >= part.Top && int(y) < part.Bottom;
        d->Progress.Row = y;
        d->Progress.Buffer = kept && straight ? sink->RowBuffer(int(y)) : nullptr;
        png_read_row(d->Png, d->Progress.Buffer ? d->Progress.Buffer : plan->Decoded, nullptr);
        if (kept)
            KeepPlainRow(d, plan, sink);
    }
    return true;
}

// Puts the pixels of the pass row just read that fall in the part into
// the part's rows.
void KeepPassRow(const TDecoder* d, const TRowPlan* plan)
{
    const TPass& p = kPasses[d->Progress.Pass];
    const TRect& part = plan->Part;
    const int y = int(p.Top + d->Progress.Row * p.RowStep);
    const png_uint_32 firstColumn = PassCount(png_uint_32(part.Left), p.Left, p.ColumnStep);
    const png_uint_32 endColumn = PassCount(png_uint_32(part.Right), p.Left, p.ColumnStep);
    if (y < part.Top || y >= part.Bottom || firstColumn >= endColumn)
        return;
    ToBgr(&plan->Samples, plan->Decoded, firstColumn, endColumn - firstColumn, plan->Pixels);
    std::uint8_t* row = plan->PartRows[y - part.Top];
    for (png_uint_32 c = firstColumn; c < endColumn; ++c)
        std::memcpy(row + 3 * (std::size_t(p.Left + c * p.ColumnStep) - std::size_t(part.Left)),
                    plan->Pixels + 3 * std::size_t(c - firstColumn), 3);
}

// Reads every row of every pass of an interlaced picture, putting the
// pixels that fall in the part into the part's rows. False on a fatal
// libpng error, with the progress saying where.
bool ReadPassRows(TDecoder* d, const TRowPlan* plan)
{
    if (setjmp(png_jmpbuf(d->Png)))
        return false;
    const png_uint_32 width = d->Header.Width, height = d->Header.Height;
    for (int pass = 0; pass < 7; ++pass) {
        const TPass& p = kPasses[pass];
        const png_uint_32 columns = PassCount(width, p.Left, p.ColumnStep);
        const png_uint_32 rows = PassCount(height, p.Top, p.RowStep);
        if (columns == 0 || rows == 0)
            continue; // libpng skips an empty pass
        d->Progress.Pass = pass;
        for (png_uint_32 r = 0; r < rows; ++r) {
            d->Progress.Row = r;
            png_read_row(d->Png, plan->Decoded, nullptr);
            KeepPassRow(d, plan);
        }
    }
    return true;
}

// After image data cut short in pass `pass` at its row `row`: the pixels
// of the part that row and the rest of the passes would have brought are
// white.
void WhitenFrom(const TDecoder& d, const TRowPlan& plan, int pass, png_uint_32 row)
{
    const TRect& part = plan.Part;
    for (; pass < 7; ++pass, row = 0) {
        const TPass& p = kPasses[pass];
        const png_uint_32 firstColumn = PassCount(png_uint_32(part.Left), p.Left, p.ColumnStep);
        const png_uint_32 endColumn = PassCount(png_uint_32(part.Right), p.Left, p.ColumnStep);
        const png_uint_32 rows = PassCount(d.Header.Height, p.Top, p.RowStep);
        for (png_uint_32 r = row; r < rows; ++r) {
            const int y = int(p.Top + r * p.RowStep);
            if (y < part.Top || y >= part.Bottom)
                continue;
            std::uint8_t* line = plan.PartRows[y - part.Top];
            for (png_uint_32 c = firstColumn; c < endColumn; ++c)
                std::memset(line + 3 * (std::size_t(p.Left + c * p.ColumnStep) - std::size_t(part.Left)), 255, 3);
        }
    }
}

// Whether libpng stopped because the image data was cut short, rather
// than because it was damaged.
bool CutShort(const TDecoder& d)
{
    return d.State.Ended || std::strcmp(d.State.Message, kNotEnoughImageData) == 0;
}

// Whether libpng had read every row when it stopped: it reads what ends the
// image data (the compressed stream's check value, the chunk's checksum)
// only after it has handed over the last row, and counts that row read
// first.
bool ReadEveryRow(const TDecoder& d)
{
    return d.Header.Interlaced ? png_get_current_pass_number(d.Png) >= 7
                               : png_get_current_row_number(d.Png) >= d.Header.Height;
}

} // namespace

TPngReader::TPngReader(const std::string& fileName) : TPngReader(ReadWholeFile(fileName)) {}

TPngReader::TPngReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes))
{
    d_ = std::make_unique<TDecoder>(bytes_.data(), bytes_.size());
    if (!ReadHeader(d_.get()))
        throw EPNG(d_->State.Message);
}

TPngReader::TPngReader(const std::uint8_t* data, std::size_t size) : d_(std::make_unique<TDecoder>(data, size))
{
    if (!ReadHeader(d_.get()))
        throw EPNG(d_->State.Message);
}

TPngReader::~TPngReader() = default;

TOrientation TPngReader::Orientation() const
{
    return OrientationOf(d_->Header.Orientation);
}

TPictureSize TPngReader::Size()
{
    // libpng refuses sides past a million pixels before they get here.
    return {int(d_->Header.Width), int(d_->Header.Height)};
}

void TPngReader::ReadRows(TRowSink& sink, const TPartRequest& request)
{
    TDecoder& d = *d_;
    const THeader& h = d.Header;
    if (request)
        CheckPartPictureSize(h.Width, h.Height);
    else
        CheckPictureSize(h.Width, h.Height);
    const int width = int(h.Width), height = int(h.Height);

    TSamples samples{};
    samples.Alpha = (h.ColourType & PNG_COLOR_MASK_ALPHA) != 0 || h.Transparency;
    samples.Sixteen = samples.Alpha && h.BitDepth == 16;
    samples.PixelBytes = std::size_t(samples.Alpha ? 4 : 3) * (samples.Sixteen ? 2 : 1);
    const std::uint64_t rowBytes = std::uint64_t(h.Width) * samples.PixelBytes;
    if (rowBytes + std::uint64_t(h.Width) * 3 > kMaxReaderBufferBytes)
        throw EOutOfMemory();
    // One row as libpng delivers it, then one pass row's pixels as blue,
    // green, red.
    std::vector<std::uint8_t> decoded(std::size_t(rowBytes) + std::size_t(h.Width) * 3);
    if (!SetTransformations(&d, &samples))
        throw EPNG(d.State.Message);

    TRowLayout layout;
    layout.Width = width;
    layout.Height = height;
    layout.Part = PartOf(request, width, height);
    if (h.Profile)
        layout.IccProfile.assign(h.Profile, h.Profile + h.ProfileSize);
    const TRect part = *layout.Part;
    layout.MaxRows = h.Interlaced ? std::max(part.Height(), 1) : 1;
    sink.Start(layout);
    std::vector<std::uint8_t*> partRows(h.Interlaced ? std::size_t(part.Height()) : 0);
    for (std::size_t i = 0; i < partRows.size(); ++i)
        partRows[i] = sink.RowBuffer(part.Top + int(i));
    const TRowPlan plan{part, samples, decoded.data(), decoded.data() + rowBytes, partRows.data()};

    const std::size_t partBytes = std::size_t(part.Width()) * 3;
    if (!h.Interlaced) {
        if (!ReadPlainRows(&d, &plan, &sink)) {
            if (!CutShort(d))
                throw EPNG(d.State.Message);
            if (ReadEveryRow(d)) {
                if (int(d.Progress.Row) >= part.Top && int(d.Progress.Row) < part.Bottom)
                    KeepPlainRow(&d, &plan, &sink);
                d.Progress.Row = h.Height;
            }
            for (int y = std::max(int(d.Progress.Row), part.Top); y < part.Bottom; ++y) {
                std::uint8_t* row = y == int(d.Progress.Row) && d.Progress.Buffer ? d.Progress.Buffer
                                                                                   : sink.RowBuffer(y);
                std::memset(row, 255, partBytes);
                sink.PutRows(y, 1, &row);
            }
        }
    } else {
        if (!ReadPassRows(&d, &plan)) {
            if (!CutShort(d))
                throw EPNG(d.State.Message);
            if (ReadEveryRow(d))
                KeepPassRow(&d, &plan);
            else
                WhitenFrom(d, plan, d.Progress.Pass, d.Progress.Row);
        }
        if (!part.Empty())
            sink.PutRows(part.Top, part.Height(), partRows.data());
    }
    sink.Finish();
}

TStoredPicture ReadPng(const std::uint8_t* data, std::size_t size)
{
    TPngReader reader(data, size);
    return ReadStoredPicture(reader);
}

} // namespace porumeka
