// libjpeg lives in this file only. libjpeg reports a fatal error by calling
// error_exit, which must not return; ours longjmps back to the setjmp of the
// function that called into the library. Every function that holds a setjmp
// is small and owns nothing with a destructor, nor does any callback the
// library calls, so the jump never skips a C++ destructor. Those functions
// report the failure by their result, and the C++ code around them, which
// owns the libjpeg structures and destroys them on every path, turns it into
// EJPEG with the library's message code.
#include "platform/formats/Jpeg.h"

#include "platform/system/Exception.h"
#include "platform/formats/ExifOrientation.h"
#include "platform/system/FileIO.h"
#include "platform/pictures/RowSink.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace porumeka {

namespace {

// The number of colours of quantised output, gray levels included.
constexpr int kQuantisedColours = 236;

struct TErrorManager {
    jpeg_error_mgr Pub; // first, so that libjpeg's pointer is this object's
    std::jmp_buf Jump;
};

void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->Jump, 1);
}

// Warnings about damaged data and trace messages are ignored: the picture
// arrives with what libjpeg makes of the damage.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void InitErrorManager(TErrorManager& err)
{
    jpeg_std_error(&err.Pub);
    err.Pub.error_exit = ErrorExit;
    err.Pub.emit_message = EmitMessage;
    err.Pub.output_message = OutputMessage;
}

// What the progress monitor has counted: the scans seen so far and the
// blocks they cover together.
struct TScanCount {
    jpeg_progress_mgr Pub; // first, so that libjpeg's pointer is this object's
    int Scans = 0;
    std::uint64_t Blocks = 0;
};

// libjpeg calls the progress monitor while it reads a file's scans; by each
// call the current scan's header has been read and its layout set up.
void CountScans(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* count = reinterpret_cast<TScanCount*>(cinfo->progress);
    if (d->input_scan_number == count->Scans)
        return;
    count->Scans = d->input_scan_number;
    count->Blocks += std::uint64_t(d->MCUs_per_row) * d->MCU_rows_in_scan * std::uint64_t(d->blocks_in_MCU);
    if (count->Scans > TJPEGImage::kMaxScans || count->Blocks > TJPEGImage::kMaxScanBlocks)
        ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

// ---- Decoding ------------------------------------------------------------

// A decompression object and what it points to, destroyed on every path.
// The structure starts zeroed, so destroying is safe even when creating it
// failed part way.
struct TDecompressor {
    jpeg_decompress_struct Cinfo{};
    TErrorManager Err{};
    TScanCount Progress{};

    TDecompressor()
    {
        InitErrorManager(Err);
        Cinfo.err = &Err.Pub;
        Progress.Pub.progress_monitor = CountScans;
    }
    ~TDecompressor() { jpeg_destroy_decompress(&Cinfo); }
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;

    int Code() const { return Err.Pub.msg_code; }
};

// The file as libjpeg reads it when it is not read whole first: a chunk at
// a time, at the place libjpeg has reached, through the open file. The
// end of the file is met as jpeg_mem_src meets the end of its bytes (an
// empty file is libjpeg's JERR_INPUT_EMPTY, the end of a truncated one a
// warning and an inserted end-of-image marker), so that a file decodes
// the same read either way. A read that fails leaves what it threw in
// `Failure` and stops libjpeg with JERR_FILE_READ; the C++ code that owns
// the source then throws that instead.
// libjpeg's Huffman decoder takes its fast path only while a few KB of
// the buffer are left (3 KB for the six blocks of a colour MCU), so the
// end of each chunk is decoded the slow way: in chunks of 256 KB that is
// about a hundredth of the file, and a chunk stays in the cache.
constexpr std::size_t kSourceChunk = std::size_t(256) << 10;

struct TFileSource {
    explicit TFileSource(TInputFile& file) : File(&file), Buffer(kSourceChunk) {}

    jpeg_source_mgr Pub{}; // first, so that libjpeg's pointer is this object's
    TInputFile* File;
    std::uint64_t Offset = 0; // where the next chunk starts
    std::vector<JOCTET> Buffer;
    bool StartOfFile = true;
    std::exception_ptr Failure;
};
constexpr std::size_t kReadFailed = ~std::size_t(0);

// The next chunk from the file into the buffer: its size, 0 at the end,
// kReadFailed when reading threw (kept in Failure).
std::size_t ReadChunk(TFileSource* src) noexcept
{
    try {
        return src->File->ReadAt(src->Offset, src->Buffer.data(), src->Buffer.size());
    } catch (...) {
        src->Failure = std::current_exception();
        return kReadFailed;
    }
}

void InitFileSource(j_decompress_ptr cinfo)
{
    reinterpret_cast<TFileSource*>(cinfo->src)->StartOfFile = true;
}

boolean FillFromFile(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<TFileSource*>(cinfo->src);
    std::size_t got = ReadChunk(src);
    if (got == kReadFailed)
        ERREXIT(cinfo, JERR_FILE_READ);
    if (got == 0) {
        if (src->StartOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->Buffer[0] = 0xFF;
        src->Buffer[1] = JPEG_EOI;
        got = 2;
    } else {
        src->Offset += got;
    }
    src->Pub.next_input_byte = src->Buffer.data();
    src->Pub.bytes_in_buffer = got;
    src->StartOfFile = false;
    return TRUE;
}

// Past the buffer the skipped bytes are not read: the next chunk starts
// after them.
void SkipInFile(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<TFileSource*>(cinfo->src);
    if (count <= 0)
        return;
    const auto bytes = static_cast<std::size_t>(count);
    if (bytes <= src->Pub.bytes_in_buffer) {
        src->Pub.next_input_byte += bytes;
        src->Pub.bytes_in_buffer -= bytes;
        return;
    }
    src->Offset += bytes - src->Pub.bytes_in_buffer;
    src->Pub.bytes_in_buffer = 0;
    FillFromFile(cinfo);
}

void TermFileSource(j_decompress_ptr) {}

// Where a decompression reads from: the file's bytes in memory, or the
// open file a chunk at a time.
struct TJpegInput {
    const std::vector<std::uint8_t>* Bytes = nullptr;
    TFileSource* File = nullptr;
};

// Points libjpeg at `in`; to be called right after the object is created.
void SetSource(j_decompress_ptr cinfo, const TJpegInput& in) noexcept
{
    if (!in.File) {
        // An empty buffer is libjpeg's JERR_INPUT_EMPTY.
        jpeg_mem_src(cinfo, in.Bytes->data(), static_cast<unsigned long>(in.Bytes->size()));
        return;
    }
    TFileSource& src = *in.File;
    src.Offset = 0;
    src.Failure = nullptr;
    src.Pub.init_source = InitFileSource;
    src.Pub.fill_input_buffer = FillFromFile;
    src.Pub.skip_input_data = SkipInFile;
    src.Pub.resync_to_restart = jpeg_resync_to_restart;
    src.Pub.term_source = TermFileSource;
    src.Pub.next_input_byte = nullptr;
    src.Pub.bytes_in_buffer = 0;
    cinfo->src = &src.Pub;
}

// The failure of a decompression reading `in`: what reading the file threw,
// or EJPEG with libjpeg's code.
[[noreturn]] void ThrowFailure(const TDecompressor& d, const TJpegInput& in)
{
    if (in.File && in.File->Failure)
        std::rethrow_exception(in.File->Failure);
    throw EJPEG(d.Code());
}

// What the decoding settings make of the file's colours.
enum class TOutputKind {
    Bgr,      // 24-bit, written by libjpeg straight into the sink's rows
    Indexed,  // 8-bit, quantised, with the quantiser's colour map
    Cmyk,     // four components, converted row by row
    Unusable, // a colour space with no red, green and blue meaning
};

// Creates the decompression object, parses the header and, when `settings`
// is true, makes the decoding settings, the output scaled to 1/`reduction`
// of the picture's size; with `keepMarkers`, the APP1 and APP2 markers
// (where EXIF and the ICC profile live) are kept on the marker list. False
// on a fatal libjpeg error.
bool ReadHeader(TDecompressor* d, const TJpegInput* in, bool settings, TScreenKind screen, bool keepMarkers = false,
                unsigned reduction = 1)
{
    if (setjmp(d->Err.Jump))
        return false;
    jpeg_create_decompress(&d->Cinfo);
    d->Cinfo.mem->max_memory_to_use = TJPEGImage::kMaxDecoderMemory;
    d->Cinfo.progress = &d->Progress.Pub;
    if (keepMarkers) {
        jpeg_save_markers(&d->Cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&d->Cinfo, JPEG_APP0 + 2, 0xFFFF);
    }
    SetSource(&d->Cinfo, *in);
    jpeg_read_header(&d->Cinfo, TRUE);
    if (!settings)
        return true;

    j_decompress_ptr cinfo = &d->Cinfo;
    cinfo->scale_num = 1;
    cinfo->scale_denom = reduction;
    cinfo->dct_method = JDCT_FLOAT;
    cinfo->do_block_smoothing = TRUE;
    cinfo->do_fancy_upsampling = TRUE;
    // The output colour space stays libjpeg's default, except that colour
    // output that is not quantised comes in the bitmap's byte order: the
    // library's extended colour spaces give the same pixels as RGB output
    // in another order, and spare a copy of the whole picture.
    if (cinfo->out_color_space == JCS_GRAYSCALE ||
        (cinfo->out_color_space == JCS_RGB && screen == TScreenKind::Palette)) {
        // libjpeg's quantiser defaults: two passes for three components,
        // one (forced by the library) for gray; Floyd-Steinberg dithering.
        cinfo->quantize_colors = TRUE;
        cinfo->desired_number_of_colors = kQuantisedColours;
    } else if (cinfo->out_color_space == JCS_RGB) {
        cinfo->out_color_space = JCS_EXT_BGR;
    }
    jpeg_calc_output_dimensions(cinfo);
    return true;
}

// The ICC profile of the APP2 markers kept by ReadHeader, put together from
// its pieces by libjpeg-turbo into a buffer of malloc's that the caller
// frees; none (false, or a null buffer) when there is none or its pieces
// don't fit together, which libjpeg only warns about. False also on a
// fatal libjpeg error.
bool ReadIccProfile(TDecompressor* d, JOCTET** data, unsigned int* size)
{
    if (setjmp(d->Err.Jump))
        return false;
    return jpeg_read_icc_profile(&d->Cinfo, data, size) != FALSE;
}

TOutputKind KindOf(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.quantize_colors)
        return TOutputKind::Indexed;
    if (cinfo.out_color_space == JCS_EXT_BGR)
        return TOutputKind::Bgr;
    if (cinfo.out_color_space == JCS_CMYK && cinfo.out_color_components == 4)
        return TOutputKind::Cmyk;
    return TOutputKind::Unusable;
}

// Ink amounts to red, green and blue. libjpeg hands CMYK as stored; files
// with an Adobe marker (Photoshop's, and every YCCK file) store each ink
// inverted, 255 meaning no ink, others store 0 for no ink. A colour channel
// is what its ink and the black ink leave of full scale.
void CmykRowToBgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        bgr[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        bgr[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    }
}

// The rows libjpeg hands out at once: rows are final as soon as they are
// handed out, so the sink works on them while they are still in the cache.
constexpr JDIMENSION kRowsAtOnce = 16;

// Starts the decompression: for two-pass quantising that is the first pass
// over the whole picture. False on a fatal libjpeg error.
bool StartDecompress(TDecompressor* d)
{
    if (setjmp(d->Err.Jump))
        return false;
    jpeg_start_decompress(&d->Cinfo);
    return true;
}

// The geometry and colours the sink is started with: a picture of
// width x height, of which `part` is handed over.
// The file's ICC profile goes with colour and gray rows; converted from
// four components by the fixed rule of CmykRowToBgr, rows are sRGB's
// already, whatever a profile says of the inks.
TRowLayout LayoutOf(const jpeg_decompress_struct& cinfo, TOutputKind kind, int width, int height, const TRect& part,
                    const std::vector<std::uint8_t>& profile)
{
    TRowLayout layout;
    layout.Width = width;
    layout.Height = height;
    layout.Part = part;
    layout.MaxRows = static_cast<int>(kRowsAtOnce);
    if (kind != TOutputKind::Cmyk)
        layout.IccProfile = profile;
    if (kind == TOutputKind::Indexed) {
        // The quantiser's colour map, copied out before libjpeg frees it.
        layout.Format = TPixelFormat::pf8bit;
        const bool gray = cinfo.out_color_components == 1;
        layout.Palette.resize(static_cast<std::size_t>(cinfo.actual_number_of_colors));
        for (std::size_t i = 0; i < layout.Palette.size(); ++i)
            layout.Palette[i] = {cinfo.colormap[gray ? 0 : 2][i], cinfo.colormap[gray ? 0 : 1][i],
                                 cinfo.colormap[0][i], 0};
    }
    return layout;
}

// Decodes every row into `sink` and finishes the decompression. False on a
// fatal libjpeg error; the sink then has the rows decoded so far.
bool ReadRows(TDecompressor* d, TOutputKind kind, TRowSink* sink)
{
    if (setjmp(d->Err.Jump))
        return false;
    j_decompress_ptr cinfo = &d->Cinfo;
    const JDIMENSION width = cinfo->output_width;
    const JDIMENSION height = cinfo->output_height;
    const bool cmyk = kind == TOutputKind::Cmyk;
    const bool inverted = cinfo->saw_Adobe_marker;
    // Four-component rows go into rows of libjpeg's own and are converted
    // into the sink's; all others are decoded straight into the sink's.
    JSAMPROW* const inks =
        cmyk ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, width * 4,
                                           kRowsAtOnce)
             : nullptr;
    JSAMPROW rows[kRowsAtOnce];
    std::uint8_t* out[kRowsAtOnce];
    while (cinfo->output_scanline < height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION count = std::min(kRowsAtOnce, height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            out[i] = sink->RowBuffer(static_cast<int>(first + i));
            rows[i] = cmyk ? inks[i] : out[i];
        }
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, count);
        if (got == 0)
            break;
        if (cmyk)
            for (JDIMENSION i = 0; i < got; ++i)
                CmykRowToBgr(inks[i], out[i], width, inverted);
        sink->PutRows(static_cast<int>(first), static_cast<int>(got), out);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Columns decoded beyond a part on each side. libjpeg treats the edge of a
// cropped row as the picture's edge when it upsamples, which changes the
// last column or two next to it; a progressive file's block smoothing
// reaches two blocks of the widest-sampled component further.
int CropMargin(const jpeg_decompress_struct& cinfo)
{
    constexpr int kUpsamplingMargin = 16;
    return cinfo.progressive_mode ? kUpsamplingMargin + 2 * 8 * cinfo.max_h_samp_factor : kUpsamplingMargin;
}

// Narrows the decoding to the columns from `left` to `right` (the whole
// width when they are). Sets `first` to the first column libjpeg then
// decodes, which lies at or before `left`. False on a fatal libjpeg error.
bool CropColumns(TDecompressor* d, JDIMENSION left, JDIMENSION right, JDIMENSION* first)
{
    if (setjmp(d->Err.Jump))
        return false;
    JDIMENSION width = right - left;
    *first = left;
    jpeg_crop_scanline(&d->Cinfo, first, &width);
    return true;
}

// Decodes the rows of `part` into `sink` and goes on to the end of the
// picture, so that damage anywhere in the file raises what it raises in a
// whole decode. Colour rows before the part are skipped: libjpeg decodes
// their entropy data without the inverse DCT. A gray picture's rows are
// dithered, each pixel after all those before it, so its rows down to the
// part's last are decoded at full width. After the part the rest is skipped
// to the last row, which is read, so that libjpeg goes on reading the file
// to its end as a whole decode does (skipping past the last row would stop
// reading where it is). `first` is the first column the decoded rows hold.
// False on a fatal libjpeg error; the sink then has the rows decoded so far.
bool ReadPartRows(TDecompressor* d, TOutputKind kind, const TRect& part, JDIMENSION first, TRowSink* sink)
{
    if (setjmp(d->Err.Jump))
        return false;
    j_decompress_ptr cinfo = &d->Cinfo;
    const JDIMENSION height = cinfo->output_height;
    const int components = cinfo->out_color_components;
    const bool cmyk = kind == TOutputKind::Cmyk;
    const bool inverted = cinfo->saw_Adobe_marker;
    JSAMPROW* const rows = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                       cinfo->output_width * JDIMENSION(components), kRowsAtOnce);
    const std::size_t skipBytes = std::size_t(JDIMENSION(part.Left) - first) * std::size_t(components);
    const std::size_t partPixels = std::size_t(part.Width());
    const bool any = !part.Empty();

    if (any && kind == TOutputKind::Indexed) {
        while (cinfo->output_scanline < JDIMENSION(part.Top))
            if (jpeg_read_scanlines(cinfo, rows, std::min(kRowsAtOnce, JDIMENSION(part.Top) - cinfo->output_scanline)) == 0)
                break;
    } else if (any && part.Top > 0) {
        jpeg_skip_scanlines(cinfo, JDIMENSION(part.Top));
    }
    std::uint8_t* out[kRowsAtOnce];
    while (any && cinfo->output_scanline < JDIMENSION(part.Bottom)) {
        const JDIMENSION top = cinfo->output_scanline;
        const JDIMENSION count = std::min(kRowsAtOnce, JDIMENSION(part.Bottom) - top);
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, count);
        if (got == 0)
            break;
        for (JDIMENSION i = 0; i < got; ++i) {
            out[i] = sink->RowBuffer(static_cast<int>(top + i));
            const JSAMPLE* from = rows[i] + skipBytes;
            if (cmyk)
                CmykRowToBgr(from, out[i], JDIMENSION(partPixels), inverted);
            else
                std::memcpy(out[i], from, partPixels * std::size_t(components));
        }
        sink->PutRows(static_cast<int>(top), static_cast<int>(got), out);
    }
    if (cinfo->output_scanline + 1 < height)
        jpeg_skip_scanlines(cinfo, height - 1 - cinfo->output_scanline);
    if (cinfo->output_scanline < height)
        jpeg_read_scanlines(cinfo, rows, 1);
    jpeg_finish_decompress(cinfo);
    return true;
}

// Decodes `bytes` into `sink`, as on `screen`: the whole picture, or with
// `request` the part it asks for (or, where the whole picture must be
// decoded, the whole picture: see TJPEGImage::Decode); the layout carries
// `profile`.
void DecodeInto(const TJpegInput& in, const std::vector<std::uint8_t>& profile, TScreenKind screen, TRowSink& sink,
                TPartRequest request)
{
    TDecompressor d;
    if (!ReadHeader(&d, &in, true, screen))
        ThrowFailure(d, in);
    const TOutputKind kind = KindOf(d.Cinfo);
    // Two components, or more than four: nothing says what colours they are.
    if (kind == TOutputKind::Unusable)
        throw EJPEG(JERR_CONVERSION_NOTIMPL);
    const int width = static_cast<int>(d.Cinfo.output_width);
    const int height = static_cast<int>(d.Cinfo.output_height);
    // Two-pass quantising (colour on a palette screen) maps its colours from
    // the whole picture and can't skip rows: the whole picture is decoded
    // and handed over, which the cut that follows the reader brings to the
    // part.
    const bool twoPass = kind == TOutputKind::Indexed && d.Cinfo.out_color_components == 3;
    if (!request || twoPass) {
        CheckPictureSize(d.Cinfo.output_width, d.Cinfo.output_height);
        if (!StartDecompress(&d))
            ThrowFailure(d, in);
        sink.Start(LayoutOf(d.Cinfo, kind, width, height, Rect(0, 0, width, height), profile));
        if (!ReadRows(&d, kind, &sink))
            ThrowFailure(d, in);
        sink.Finish();
        return;
    }

    CheckPartPictureSize(d.Cinfo.output_width, d.Cinfo.output_height);
    const TRect part = PartOf(request, width, height);
    // Gray output is quantised in one pass whatever the setting says
    // (libjpeg forces it), but skipping rows looks at the setting alone.
    if (kind == TOutputKind::Indexed)
        d.Cinfo.two_pass_quantize = FALSE;
    if (!StartDecompress(&d))
        ThrowFailure(d, in);
    JDIMENSION first = 0;
    if (!part.Empty() && kind != TOutputKind::Indexed) {
        const int margin = CropMargin(d.Cinfo);
        const JDIMENSION left = JDIMENSION(std::max(part.Left - margin, 0));
        const JDIMENSION right = JDIMENSION(std::min(std::int64_t(part.Right) + margin, std::int64_t(width)));
        if (!CropColumns(&d, left, right, &first))
            ThrowFailure(d, in);
    }
    sink.Start(LayoutOf(d.Cinfo, kind, width, height, part, profile));
    if (!ReadPartRows(&d, kind, part, first, &sink))
        ThrowFailure(d, in);
    sink.Finish();
}

// The reductions libjpeg's DCT scaling makes cheaply: it works out each
// block of 8 x 8 pixels at 4 x 4, 2 x 2 or 1 x 1 straight from its
// coefficients.
constexpr unsigned kReductions[] = {8, 4, 2};

// The largest reduction whose picture (libjpeg rounds each side up) is at
// least minWidth x minHeight and smaller than the picture; 1 when none is.
// (A picture of one pixel is its own at every reduction, and keeps the
// full decode's pixel.)
unsigned ReductionFor(int width, int height, int minWidth, int minHeight)
{
    for (const unsigned r : kReductions) {
        const std::int64_t w = (std::int64_t(width) + r - 1) / r;
        const std::int64_t h = (std::int64_t(height) + r - 1) / r;
        if (w >= minWidth && h >= minHeight && (w < width || h < height))
            return r;
    }
    return 1;
}

// Decodes `bytes` into `sink` reduced to 1/`reduction` of the picture's
// size. The sink is meant to hold no more than a few rows, so the picture
// is bounded by the work it takes, as a part is, not by the whole
// picture's memory.
void DecodeReducedInto(const TJpegInput& in, const std::vector<std::uint8_t>& profile, TScreenKind screen,
                       TRowSink& sink, unsigned reduction)
{
    TDecompressor d;
    if (!ReadHeader(&d, &in, true, screen, false, reduction))
        ThrowFailure(d, in);
    const TOutputKind kind = KindOf(d.Cinfo);
    if (kind == TOutputKind::Unusable)
        throw EJPEG(JERR_CONVERSION_NOTIMPL);
    CheckPartPictureSize(d.Cinfo.image_width, d.Cinfo.image_height);
    if (!StartDecompress(&d))
        ThrowFailure(d, in);
    const int width = static_cast<int>(d.Cinfo.output_width);
    const int height = static_cast<int>(d.Cinfo.output_height);
    sink.Start(LayoutOf(d.Cinfo, kind, width, height, Rect(0, 0, width, height), profile));
    if (!ReadRows(&d, kind, &sink))
        ThrowFailure(d, in);
    sink.Finish();
}

// ---- Encoding ------------------------------------------------------------

// Where the encoded bytes go, one full buffer at a time. `Put` must not
// throw; when it fails the encoder stops with `FailureCode`.
struct TByteOutput {
    bool (*Put)(void* context, const JOCTET* data, std::size_t size);
    void* Context;
    int FailureCode;
};

constexpr std::size_t kOutputBufferBytes = 64 * 1024;

struct TDestination {
    jpeg_destination_mgr Pub; // first, so that libjpeg's pointer is this object's
    TByteOutput Output;
    JOCTET* Buffer;
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<TDestination*>(cinfo->dest);
    dest->Buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kOutputBufferBytes));
    dest->Pub.next_output_byte = dest->Buffer;
    dest->Pub.free_in_buffer = kOutputBufferBytes;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<TDestination*>(cinfo->dest);
    if (!dest->Output.Put(dest->Output.Context, dest->Buffer, kOutputBufferBytes))
        ERREXIT(cinfo, dest->Output.FailureCode);
    dest->Pub.next_output_byte = dest->Buffer;
    dest->Pub.free_in_buffer = kOutputBufferBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<TDestination*>(cinfo->dest);
    const std::size_t used = kOutputBufferBytes - dest->Pub.free_in_buffer;
    if (used > 0 && !dest->Output.Put(dest->Output.Context, dest->Buffer, used))
        ERREXIT(cinfo, dest->Output.FailureCode);
}

struct TCompressor {
    jpeg_compress_struct Cinfo{};
    TErrorManager Err{};
    TDestination Dest{};

    explicit TCompressor(const TByteOutput& output)
    {
        InitErrorManager(Err);
        Cinfo.err = &Err.Pub;
        Dest.Pub.init_destination = InitDestination;
        Dest.Pub.empty_output_buffer = EmptyOutputBuffer;
        Dest.Pub.term_destination = TermDestination;
        Dest.Output = output;
    }
    ~TCompressor() { jpeg_destroy_compress(&Cinfo); }
    TCompressor(const TCompressor&) = delete;
    TCompressor& operator=(const TCompressor&) = delete;

    int Code() const { return Err.Pub.msg_code; }
};

// The 24-bit picture to encode, as libjpeg sees it.
struct TEncodeSource {
    const std::uint8_t* Bits;
    std::size_t Stride;
    int Width;
    int Height;
    int Quality;
};

// Encodes `source` with the library's defaults for RGB input, the
// floating-point DCT and baseline tables at the quality asked for; nothing
// else is changed. The bitmap's rows go to libjpeg as they are, blue, green,
// red: libjpeg's extended colour space for that order converts them to
// YCbCr exactly as it converts red-green-blue rows, and its defaults for it
// are those for RGB, so the file is the same byte for byte without a copy
// of any row. False on a fatal libjpeg error.
bool EncodeRows(TCompressor* c, const TEncodeSource* source)
{
    if (setjmp(c->Err.Jump))
        return false;
    j_compress_ptr cinfo = &c->Cinfo;
    jpeg_create_compress(cinfo);
    cinfo->dest = &c->Dest.Pub;
    cinfo->image_width = static_cast<JDIMENSION>(source->Width);
    cinfo->image_height = static_cast<JDIMENSION>(source->Height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, source->Quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);

    JSAMPROW rows[kRowsAtOnce];
    while (cinfo->next_scanline < cinfo->image_height) {
        const JDIMENSION first = cinfo->next_scanline;
        const JDIMENSION count = std::min(kRowsAtOnce, cinfo->image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPLE*>(source->Bits + std::size_t(first + i) * source->Stride);
        jpeg_write_scanlines(cinfo, rows, count);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Encodes `bitmap` (24-bit) into `output`; throws EJPEG on failure.
void Encode(const TBitmap& bitmap, int quality, const TByteOutput& output)
{
    TCompressor c(output);
    const TEncodeSource source{bitmap.Bits(), bitmap.RowBytes(), bitmap.Width(), bitmap.Height(), quality};
    if (!EncodeRows(&c, &source))
        throw EJPEG(c.Code());
}

struct TMemoryOutput {
    std::vector<std::uint8_t> Bytes;
    bool OutOfMemory = false;
};

bool PutInMemory(void* context, const JOCTET* data, std::size_t size)
{
    auto* out = static_cast<TMemoryOutput*>(context);
    try {
        out->Bytes.insert(out->Bytes.end(), data, data + size);
        return true;
    } catch (const std::bad_alloc&) {
        out->OutOfMemory = true;
        return false;
    }
}

} // namespace

TScreenKind ScreenKindOf(int bitsPerPixel)
{
    return bitsPerPixel <= 8 ? TScreenKind::Palette : TScreenKind::TrueColour;
}

void TJPEGImage::LoadFromFile(const std::string& fileName)
{
    LoadFromBytes(ReadWholeFile(fileName));
}

namespace {

// What the header says that the picture is known by before it is decoded.
struct THeader {
    int Width = 0;
    int Height = 0;
    int Orientation = 1;
    std::vector<std::uint8_t> Profile; // the ICC profile, empty without one
};

THeader ReadHeaderOf(const TJpegInput& in)
{
    TDecompressor d;
    if (!ReadHeader(&d, &in, false, TScreenKind::TrueColour, true))
        ThrowFailure(d, in);
    THeader header;
    // The first APP1 marker that holds EXIF says the orientation.
    for (jpeg_saved_marker_ptr m = d.Cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && HasExifIdentifier(m->data, m->data_length)) {
            header.Orientation = ExifOrientationOfApp1(m->data, m->data_length);
            break;
        }
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    const bool haveIcc = ReadIccProfile(&d, &icc, &iccSize);
    if (haveIcc && icc)
        header.Profile.assign(icc, icc + iccSize);
    std::free(icc);
    header.Width = static_cast<int>(d.Cinfo.image_width);
    header.Height = static_cast<int>(d.Cinfo.image_height);
    return header;
}

} // namespace

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> bytes)
{
    TJpegInput in;
    in.Bytes = &bytes;
    THeader header = ReadHeaderOf(in);
    orientation_ = header.Orientation;
    iccProfile_ = std::move(header.Profile);
    bytes_ = std::move(bytes);
    width_ = header.Width;
    height_ = header.Height;
    bitmap_ = TBitmap();
    haveBitmap_ = false;
}

int TJPEGImage::Width() const
{
    return width_;
}

int TJPEGImage::Height() const
{
    return height_;
}

int TJPEGImage::Orientation() const
{
    return orientation_;
}

TBitmap TJPEGImage::ToBitmap(TScreenKind screen) const
{
    if (!haveBitmap_ && !bytes_.empty()) {
        TBitmapSink sink;
        DecodeInto(TJpegInput{&bytes_, nullptr}, {}, screen, sink, nullptr);
        bitmap_ = sink.Take();
        haveBitmap_ = true;
    }
    return bitmap_;
}

void TJPEGImage::Decode(TRowSink& sink, TScreenKind screen, TPartRequest part) const
{
    if (!haveBitmap_ && !bytes_.empty())
        DecodeInto(TJpegInput{&bytes_, nullptr}, iccProfile_, screen, sink, part);
    else
        SendRows(part ? bitmap_.Part(PartOf(part, bitmap_.Width(), bitmap_.Height())) : bitmap_, sink,
                 bytes_.empty() ? std::vector<std::uint8_t>() : iccProfile_);
}

void TJPEGImage::DecodeReduced(TRowSink& sink, TScreenKind screen, int minWidth, int minHeight) const
{
    if (!haveBitmap_ && !bytes_.empty())
        DecodeReducedInto(TJpegInput{&bytes_, nullptr}, iccProfile_, screen, sink,
                          ReductionFor(width_, height_, minWidth, minHeight));
    else
        SendRows(bitmap_, sink, bytes_.empty() ? std::vector<std::uint8_t>() : iccProfile_);
}

void TJPEGImage::Assign(const TBitmap& bitmap)
{
    bytes_.clear();
    iccProfile_.clear();
    bitmap_ = bitmap;
    haveBitmap_ = true;
    orientation_ = 1;
    width_ = bitmap.Width();
    height_ = bitmap.Height();
}

TJpegReader::TJpegReader(const std::string& fileName, TScreenKind screen, TJpegReading reading) : screen_(screen)
{
    if (reading == TJpegReading::WholeFile) {
        jpeg_.LoadFromFile(fileName);
        return;
    }
    auto file = std::make_unique<TInputFile>(fileName);
    // Only an ordinary file can be read at a place; any other is read
    // whole, as it would be.
    if (!file->IsOrdinary()) {
        jpeg_.LoadFromBytes(file->ReadWhole());
        return;
    }
    TFileSource source(*file);
    THeader header = ReadHeaderOf(TJpegInput{nullptr, &source});
    width_ = header.Width;
    height_ = header.Height;
    orientation_ = header.Orientation;
    profile_ = std::move(header.Profile);
    file_ = std::move(file);
}

TJpegReader::~TJpegReader() = default;

TOrientation TJpegReader::Orientation() const
{
    return OrientationOf(file_ ? orientation_ : jpeg_.Orientation());
}

TPictureSize TJpegReader::Size()
{
    return file_ ? TPictureSize{width_, height_} : TPictureSize{jpeg_.Width(), jpeg_.Height()};
}

void TJpegReader::ReadRows(TRowSink& sink, const TPartRequest& part)
{
    if (!file_) {
        jpeg_.Decode(sink, screen_, part);
        return;
    }
    TFileSource source(*file_);
    DecodeInto(TJpegInput{nullptr, &source}, profile_, screen_, sink, part);
}

void TJpegReader::ReadReducedRows(TRowSink& sink, int minWidth, int minHeight)
{
    if (!file_) {
        jpeg_.DecodeReduced(sink, screen_, minWidth, minHeight);
        return;
    }
    TFileSource source(*file_);
    DecodeReducedInto(TJpegInput{nullptr, &source}, profile_, screen_, sink,
                      ReductionFor(width_, height_, minWidth, minHeight));
}

void TJPEGImage::SetCompressionQuality(int quality)
{
    quality_ = quality;
}

TBitmap TJPEGImage::Bitmap24() const
{
    TBitmap bitmap = ToBitmap(TScreenKind::TrueColour);
    bitmap.ConvertTo24();
    return bitmap;
}

std::vector<std::uint8_t> TJPEGImage::SaveToBytes() const
{
    const TBitmap bitmap = Bitmap24();
    TMemoryOutput out;
    try {
        Encode(bitmap, quality_, TByteOutput{PutInMemory, &out, JERR_OUT_OF_MEMORY});
    } catch (const EJPEG&) {
        if (out.OutOfMemory)
            throw EOutOfMemory();
        throw;
    }
    return std::move(out.Bytes);
}

void TJPEGImage::SaveToFile(const std::string& fileName, const std::string& modeOf) const
{
    // The name is tried before the encoding; the whole encoded picture is
    // at hand before the file is touched, since an existing file may be
    // rewritten in place.
    TOutputFile file(fileName, modeOf);
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    if (!file.Write(bytes.data(), bytes.size()) || !file.Close())
        throw EJPEG(JERR_FILE_WRITE);
    file.Commit();
}

} // namespace porumeka
