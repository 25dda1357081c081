// libjpeg lives in this file only. libjpeg reports a fatal error by calling
// error_exit, which must not return; ours longjmps back to the setjmp of the
// function that called into the library. Every function that holds a setjmp
// is small and owns nothing with a destructor, nor does any callback the
// library calls, so the jump never skips a C++ destructor. Those functions
// report the failure by their result, and the C++ code around them, which
// owns the libjpeg structures and destroys them on every path, turns it into
// EJPEG with the library's message code.
#include "platform/Jpeg.h"

#include "platform/Exception.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <new>
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include <jerror.h>
#include <jpeglib.h>

namespace porumeka {

namespace {

bool gPaletteScreen = false;

// The number of colours of quantised output, gray levels included.
constexpr int kQuantisedColours = 236;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings about damaged data and trace messages are ignored: the picture
// arrives with what libjpeg makes of the damage.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void InitErrorManager(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
}

// What the progress monitor has counted: the scans seen so far and the
// blocks they cover together.
struct ScanCount {
    jpeg_progress_mgr pub; // first, so that libjpeg's pointer is this object's
    int scans = 0;
    std::uint64_t blocks = 0;
};

// libjpeg calls the progress monitor while it reads a file's scans; by each
// call the current scan's header has been read and its layout set up.
void CountScans(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* count = reinterpret_cast<ScanCount*>(cinfo->progress);
    if (d->input_scan_number == count->scans)
        return;
    count->scans = d->input_scan_number;
    count->blocks += std::uint64_t(d->MCUs_per_row) * d->MCU_rows_in_scan * std::uint64_t(d->blocks_in_MCU);
    if (count->scans > TJPEGImage::kMaxScans || count->blocks > TJPEGImage::kMaxScanBlocks)
        ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

// ---- Decoding ------------------------------------------------------------

// A decompression object and what it points to, destroyed on every path.
// The structure starts zeroed, so destroying is safe even when creating it
// failed part way.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    ScanCount progress{};

    Decompressor()
    {
        InitErrorManager(err);
        cinfo.err = &err.pub;
        progress.pub.progress_monitor = CountScans;
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    int Code() const { return err.pub.msg_code; }
};

// What the decoding settings make of the file's colours.
enum class OutputKind {
    bgr,      // 24-bit, written by libjpeg straight into the bitmap rows
    indexed,  // 8-bit, quantised, with the quantiser's colour map
    cmyk,     // four components, converted row by row
    unusable, // a colour space with no red, green and blue meaning
};

// Creates the decompression object, parses the header and, when `settings`
// is true, makes the decoding settings. False on a fatal libjpeg error.
bool ReadHeader(Decompressor* d, const std::uint8_t* data, std::size_t size, bool settings,
                bool paletteScreen)
{
    if (setjmp(d->err.jump))
        return false;
    jpeg_create_decompress(&d->cinfo);
    d->cinfo.mem->max_memory_to_use = TJPEGImage::kMaxDecoderMemory;
    d->cinfo.progress = &d->progress.pub;
    // An empty buffer is libjpeg's JERR_INPUT_EMPTY.
    jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d->cinfo, TRUE);
    if (!settings)
        return true;

    j_decompress_ptr cinfo = &d->cinfo;
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    cinfo->dct_method = JDCT_FLOAT;
    cinfo->do_block_smoothing = TRUE;
    cinfo->do_fancy_upsampling = TRUE;
    // The output colour space stays libjpeg's default, except that colour
    // output that is not quantised comes in the bitmap's byte order: the
    // library's extended colour spaces give the same pixels as RGB output
    // in another order, and spare a copy of the whole picture.
    if (cinfo->out_color_space == JCS_GRAYSCALE ||
        (cinfo->out_color_space == JCS_RGB && paletteScreen)) {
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

OutputKind KindOf(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.quantize_colors)
        return OutputKind::indexed;
    if (cinfo.out_color_space == JCS_EXT_BGR)
        return OutputKind::bgr;
    if (cinfo.out_color_space == JCS_CMYK && cinfo.out_color_components == 4)
        return OutputKind::cmyk;
    return OutputKind::unusable;
}

// Where the decoded rows go: the bitmap's pixels, top row first.
struct DecodeTarget {
    std::uint8_t* bits;
    std::size_t stride;
    OutputKind kind;
    // Palette output goes into a 24-bit bitmap, each index as its colour.
    bool widen;
    // Run on every 24-bit row once it is decoded; may be null.
    TRowFilter filter;
    // The quantiser's colour map, copied out before libjpeg frees it.
    int colours;
    std::uint8_t map[3][256];
    // For widening: each index's colour (blue, green, red, unused), filtered.
    std::uint8_t colourOf[256][4];
};

// Index row to 24-bit row. Four-byte stores, each overwritten in its last
// byte by the next pixel, except the last pixel, which must not reach past
// the row's pixels.
void WidenRow(const JSAMPLE* index, std::uint8_t* bgr, JDIMENSION width, const std::uint8_t (*colourOf)[4])
{
    if (width == 0)
        return;
    for (JDIMENSION x = 0; x + 1 < width; ++x)
        std::memcpy(bgr + 3 * std::size_t(x), colourOf[index[x]], 4);
    std::memcpy(bgr + 3 * std::size_t(width - 1), colourOf[index[width - 1]], 3);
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

// The decoder writes every byte of the picture at once, and each fresh
// page of a large picture costs a fault on its first write: large pages
// make 512 times fewer. Only a hint, for the whole large pages inside the
// block; the system may decline it.
void AdviseLargePages(std::uint8_t* data, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLargePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

// Decodes every row into `target` and finishes the decompression. False on
// a fatal libjpeg error.
bool DecodeRows(Decompressor* d, DecodeTarget* target)
{
    if (setjmp(d->err.jump))
        return false;
    j_decompress_ptr cinfo = &d->cinfo;
    jpeg_start_decompress(cinfo);

    if (target->kind == OutputKind::indexed) {
        target->colours = cinfo->actual_number_of_colors;
        for (int i = 0; i < target->colours; ++i)
            for (int c = 0; c < 3; ++c)
                target->map[c][i] = cinfo->colormap[cinfo->out_color_components == 1 ? 0 : c][i];
    }
    const bool widen = target->kind == OutputKind::indexed && target->widen;
    if (widen) {
        // Indices past the map are black, as in the widened 8-bit picture.
        // The filter changes each pixel by its colour alone, so filtering
        // the 256 colours once equals filtering every widened pixel.
        std::uint8_t colours[256 * 3] = {};
        for (int i = 0; i < target->colours; ++i) {
            colours[3 * i] = target->map[2][i];
            colours[3 * i + 1] = target->map[1][i];
            colours[3 * i + 2] = target->map[0][i];
        }
        if (target->filter)
            target->filter(colours, 256);
        for (int i = 0; i < 256; ++i) {
            std::memcpy(target->colourOf[i], colours + 3 * i, 3);
            target->colourOf[i][3] = 0;
        }
    }

    const JDIMENSION width = cinfo->output_width;
    const JDIMENSION height = cinfo->output_height;
    if (target->kind == OutputKind::cmyk) {
        const bool inverted = cinfo->saw_Adobe_marker;
        JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                     cinfo->output_width * 4, 1);
        while (cinfo->output_scanline < height) {
            std::uint8_t* out = target->bits + std::size_t(cinfo->output_scanline) * target->stride;
            if (jpeg_read_scanlines(cinfo, row, 1) != 1)
                break;
            CmykRowToBgr(row[0], out, width, inverted);
            if (target->filter)
                target->filter(out, static_cast<int>(width));
        }
    } else {
        // Rows are final once libjpeg hands them out, so they are widened
        // or filtered right away, while still in the cache.
        constexpr JDIMENSION kRowsAtOnce = 16;
        JSAMPROW rows[kRowsAtOnce];
        const JSAMPARRAY indices =
            widen ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, width,
                                                kRowsAtOnce)
                  : nullptr;
        while (cinfo->output_scanline < height) {
            const JDIMENSION first = cinfo->output_scanline;
            const JDIMENSION count = std::min(kRowsAtOnce, height - first);
            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = widen ? indices[i] : target->bits + std::size_t(first + i) * target->stride;
            const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, count);
            if (got == 0)
                break;
            for (JDIMENSION i = 0; i < got; ++i) {
                std::uint8_t* out = target->bits + std::size_t(first + i) * target->stride;
                if (widen)
                    WidenRow(indices[i], out, width, target->colourOf);
                else if (target->filter)
                    target->filter(out, static_cast<int>(width));
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// The picture of `bytes`; with `widen`, palette output arrives widened to
// 24 bits. `filter`, when given, runs on every 24-bit row.
TBitmap Decode(const std::vector<std::uint8_t>& bytes, bool paletteScreen, bool widen, TRowFilter filter)
{
    Decompressor d;
    if (!ReadHeader(&d, bytes.data(), bytes.size(), true, paletteScreen))
        throw EJPEG(d.Code());
    const OutputKind kind = KindOf(d.cinfo);
    // Two components, or more than four: nothing says what colours they are.
    if (kind == OutputKind::unusable)
        throw EJPEG(JERR_CONVERSION_NOTIMPL);

    CheckPictureSize(d.cinfo.output_width, d.cinfo.output_height);
    const bool indexed = kind == OutputKind::indexed && !widen;
    TBitmap bitmap(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height),
                   indexed ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
    DecodeTarget target{};
    target.bits = bitmap.Bits();
    target.stride = bitmap.RowBytes();
    AdviseLargePages(target.bits, target.stride * std::size_t(bitmap.Height()));
    target.kind = kind;
    target.widen = widen;
    target.filter = filter;
    if (!DecodeRows(&d, &target))
        throw EJPEG(d.Code());

    if (indexed) {
        std::vector<TRGBQuad> palette(static_cast<std::size_t>(target.colours));
        for (int i = 0; i < target.colours; ++i)
            palette[i] = {target.map[2][i], target.map[1][i], target.map[0][i], 0};
        bitmap.SetPalette(std::move(palette));
    }
    return bitmap;
}

// ---- Encoding ------------------------------------------------------------

// Where the encoded bytes go, one full buffer at a time. `put` must not
// throw; when it fails the encoder stops with `failureCode`.
struct Sink {
    bool (*put)(void* context, const JOCTET* data, std::size_t size);
    void* context;
    int failureCode;
};

constexpr std::size_t kOutputBufferBytes = 64 * 1024;

struct Destination {
    jpeg_destination_mgr pub;
    Sink sink;
    JOCTET* buffer;
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kOutputBufferBytes));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutputBufferBytes;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    if (!dest->sink.put(dest->sink.context, dest->buffer, kOutputBufferBytes))
        ERREXIT(cinfo, dest->sink.failureCode);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutputBufferBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    const std::size_t used = kOutputBufferBytes - dest->pub.free_in_buffer;
    if (used > 0 && !dest->sink.put(dest->sink.context, dest->buffer, used))
        ERREXIT(cinfo, dest->sink.failureCode);
}

struct Compressor {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    Destination dest{};

    explicit Compressor(const Sink& sink)
    {
        InitErrorManager(err);
        cinfo.err = &err.pub;
        dest.pub.init_destination = InitDestination;
        dest.pub.empty_output_buffer = EmptyOutputBuffer;
        dest.pub.term_destination = TermDestination;
        dest.sink = sink;
    }
    ~Compressor() { jpeg_destroy_compress(&cinfo); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    int Code() const { return err.pub.msg_code; }
};

// The 24-bit picture to encode, as libjpeg sees it.
struct EncodeSource {
    const std::uint8_t* bits;
    std::size_t stride;
    int width;
    int height;
    int quality;
};

// Encodes `source` with the library's defaults for RGB input, the
// floating-point DCT and baseline tables at the quality asked for; nothing
// else is changed. False on a fatal libjpeg error.
bool EncodeRows(Compressor* c, const EncodeSource* source)
{
    if (setjmp(c->err.jump))
        return false;
    j_compress_ptr cinfo = &c->cinfo;
    jpeg_create_compress(cinfo);
    cinfo->dest = &c->dest.pub;
    cinfo->image_width = static_cast<JDIMENSION>(source->width);
    cinfo->image_height = static_cast<JDIMENSION>(source->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, source->quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);

    // Each bitmap row, blue-green-red, becomes one red-green-blue row.
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 cinfo->image_width * 3, 1);
    while (cinfo->next_scanline < cinfo->image_height) {
        const std::uint8_t* in = source->bits + std::size_t(cinfo->next_scanline) * source->stride;
        JSAMPLE* out = row[0];
        for (JDIMENSION x = 0; x < cinfo->image_width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        jpeg_write_scanlines(cinfo, row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Encodes `bitmap` (24-bit) into `sink`; throws EJPEG on failure.
void Encode(const TBitmap& bitmap, int quality, const Sink& sink)
{
    Compressor c(sink);
    const EncodeSource source{bitmap.Bits(), bitmap.RowBytes(), bitmap.Width(), bitmap.Height(), quality};
    if (!EncodeRows(&c, &source))
        throw EJPEG(c.Code());
}

struct MemoryOutput {
    std::vector<std::uint8_t> bytes;
    bool outOfMemory = false;
};

bool PutInMemory(void* context, const JOCTET* data, std::size_t size)
{
    auto* out = static_cast<MemoryOutput*>(context);
    try {
        out->bytes.insert(out->bytes.end(), data, data + size);
        return true;
    } catch (const std::bad_alloc&) {
        out->outOfMemory = true;
        return false;
    }
}

} // namespace

void TJPEGImage::SetPaletteScreen(bool paletteScreen)
{
    gPaletteScreen = paletteScreen;
}

void TJPEGImage::LoadFromFile(const std::string& fileName)
{
    LoadFromBytes(ReadWholeFile(fileName));
}

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> bytes)
{
    Decompressor d;
    if (!ReadHeader(&d, bytes.data(), bytes.size(), false, false))
        throw EJPEG(d.Code());
    bytes_ = std::move(bytes);
    width_ = static_cast<int>(d.cinfo.image_width);
    height_ = static_cast<int>(d.cinfo.image_height);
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

TBitmap TJPEGImage::ToBitmap() const
{
    if (!haveBitmap_ && !bytes_.empty()) {
        bitmap_ = Decode(bytes_, gPaletteScreen, false, nullptr);
        haveBitmap_ = true;
    }
    return bitmap_;
}

TBitmap TJPEGImage::ToBitmap24(TRowFilter filter) const
{
    if (!haveBitmap_ && !bytes_.empty())
        return Decode(bytes_, gPaletteScreen, true, filter);
    TBitmap bitmap = bitmap_;
    bitmap.ConvertTo24();
    if (filter && !bitmap.Empty())
        for (int y = 0; y < bitmap.Height(); ++y)
            filter(bitmap.ScanLine(y), bitmap.Width());
    return bitmap;
}

void TJPEGImage::Assign(const TBitmap& bitmap)
{
    bytes_.clear();
    bitmap_ = bitmap;
    haveBitmap_ = true;
    width_ = bitmap.Width();
    height_ = bitmap.Height();
}

void TJPEGImage::SetCompressionQuality(int quality)
{
    quality_ = quality;
}

TBitmap TJPEGImage::Bitmap24() const
{
    TBitmap bitmap = ToBitmap();
    bitmap.ConvertTo24();
    return bitmap;
}

std::vector<std::uint8_t> TJPEGImage::SaveToBytes() const
{
    const TBitmap bitmap = Bitmap24();
    MemoryOutput out;
    try {
        Encode(bitmap, quality_, Sink{PutInMemory, &out, JERR_OUT_OF_MEMORY});
    } catch (const EJPEG&) {
        if (out.outOfMemory)
            throw EOutOfMemory();
        throw;
    }
    return std::move(out.bytes);
}

void TJPEGImage::SaveToFile(const std::string& fileName) const
{
    // The name is tried before the encoding; the whole encoded picture is
    // at hand before the file is touched, since an existing file may be
    // rewritten in place.
    TOutputFile file(fileName);
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    if (!file.Write(bytes.data(), bytes.size()) || !file.Close())
        throw EJPEG(JERR_FILE_WRITE);
    file.Commit();
}

} // namespace porumeka
