// libheif lives in this file only. libheif reports every failure by the
// heif_error it returns; each is turned into EHEIF with libheif's text (or
// EOutOfMemory when libheif ran out of memory) as soon as it comes back.
// The libheif objects are owned by smart pointers that release them on
// every path.
#include "platform/formats/Heif.h"

#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

namespace porumeka {

namespace {

struct TContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct THandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct TImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct TOptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using TContext = std::unique_ptr<heif_context, TContextDeleter>;
using THandle = std::unique_ptr<heif_image_handle, THandleDeleter>;
using TImage = std::unique_ptr<heif_image, TImageDeleter>;
using TOptions = std::unique_ptr<heif_decoding_options, TOptionsDeleter>;

void Check(const heif_error& error)
{
    if (error.code == heif_error_Ok)
        return;
    if (error.code == heif_error_Memory_allocation_error)
        throw EOutOfMemory();
    throw EHEIF(error.message && *error.message ? error.message : "unknown error");
}

// How the decoded samples come: red, green, blue and, with alpha, alpha, one
// byte each at 8 bits; two bytes each (in the machine's order, which libheif
// writes with the _LE chromas on the little-endian machines the program
// runs on) past that.
struct TSamples {
    bool Alpha = false;
    bool Wide = false;
    bool Premultiplied = false;
    int Bits = 8;
};

heif_chroma ChromaOf(const TSamples& s)
{
    if (s.Wide)
        return s.Alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
    return s.Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
}

// One row of samples of `max` + 1 levels (a sample type T) into a 24-bit
// row of blue, green, red. With alpha each channel c at alpha a is put over
// white as c a / m + m - a (premultiplied: c + m - a), m = max, rounded to
// the nearest level; then, past 8 bits, to the nearest 8-bit level. At 8
// bits this is CompositeOverWhite exactly.
template <typename T>
void RowToBgr(const T* in, std::uint8_t* out, int width, const TSamples& s)
{
    const std::uint32_t m = (std::uint32_t(1) << s.Bits) - 1;
    const auto to8 = [m](std::uint32_t v) {
        return static_cast<std::uint8_t>((std::min(v, m) * 255 + m / 2) / m);
    };
    if (!s.Alpha && s.Bits == 8) {
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = static_cast<std::uint8_t>(in[2]);
            out[1] = static_cast<std::uint8_t>(in[1]);
            out[2] = static_cast<std::uint8_t>(in[0]);
        }
        return;
    }
    if (!s.Alpha) {
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = to8(in[2]);
            out[1] = to8(in[1]);
            out[2] = to8(in[0]);
        }
        return;
    }
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        const std::uint32_t a = std::min<std::uint32_t>(in[3], m);
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = std::min<std::uint32_t>(in[2 - c], m);
            const std::uint32_t mixed =
                s.Premultiplied ? std::min(v + m - a, m) : (v * a + m * (m - a) + m / 2) / m;
            out[c] = s.Bits == 8 ? static_cast<std::uint8_t>(mixed) : to8(mixed);
        }
    }
}

// The ICC profile of the image's colr box, empty without one.
std::vector<std::uint8_t> ProfileOf(const heif_image_handle* handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
    if (profile.empty() || heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

// The picture's rows, `part` of them, handed to `sink` in bands.
void SendPicture(const heif_image* image, const TSamples& samples, const TRect& part, TRowLayout layout,
                 TRowSink& sink)
{
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (!plane || stride <= 0)
        throw EHEIF("no interleaved plane");
    const std::size_t sampleBytes = samples.Wide ? 2 : 1;
    const std::size_t pixelBytes = sampleBytes * (samples.Alpha ? 4 : 3);
    constexpr int kRowsAtOnce = 16;
    layout.MaxRows = kRowsAtOnce;
    sink.Start(layout);
    std::uint8_t* rows[kRowsAtOnce];
    for (int first = part.Top; first < part.Bottom; first += kRowsAtOnce) {
        const int count = std::min(kRowsAtOnce, part.Bottom - first);
        for (int i = 0; i < count; ++i) {
            rows[i] = sink.RowBuffer(first + i);
            const std::uint8_t* in = plane + std::size_t(first + i) * std::size_t(stride) +
                                     std::size_t(part.Left) * pixelBytes;
            if (samples.Wide)
                RowToBgr(reinterpret_cast<const std::uint16_t*>(in), rows[i], part.Width(), samples);
            else
                RowToBgr(in, rows[i], part.Width(), samples);
        }
        sink.PutRows(first, count, rows);
    }
    sink.Finish();
}

// ---- The grid's tile count, read from the boxes -------------------------

// A bounds-checked reader of big-endian numbers over [At, End).
struct TBoxReader {
    const std::uint8_t* Data;
    std::size_t At;
    std::size_t End;

    bool Has(std::size_t n) const { return End >= At && End - At >= n; }
    std::uint32_t Get(std::size_t n)
    {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = v << 8 | Data[At + i];
        At += n;
        return v;
    }
};

// The next box of `r`: its type and the span of its body. False at the end
// or where a box doesn't fit.
bool NextBox(TBoxReader& r, std::uint32_t& type, TBoxReader& body)
{
    if (!r.Has(8))
        return false;
    const std::size_t start = r.At;
    std::uint64_t size = r.Get(4);
    type = r.Get(4);
    if (size == 1) {
        if (!r.Has(8))
            return false;
        size = std::uint64_t(r.Get(4)) << 32;
        size |= r.Get(4);
    } else if (size == 0) {
        size = r.End - start;
    }
    const std::size_t header = r.At - start;
    if (size < header || size > r.End - start)
        return false;
    body = {r.Data, r.At, start + std::size_t(size)};
    r.At = start + std::size_t(size);
    return true;
}

constexpr std::uint32_t FourCc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// How many tiles the primary item names when it is a grid, from the meta
// box's pitm, iinf and iref; 0 for anything else, and where the boxes are
// damaged (libheif then says what is wrong).
std::uint64_t GridTileCount(const std::uint8_t* data, std::size_t size)
{
    TBoxReader file{data, 0, size}, box{data, 0, 0}, meta{data, 0, 0};
    std::uint32_t type = 0;
    bool found = false;
    while (!found && NextBox(file, type, box))
        if (type == FourCc("meta") && box.Has(4)) {
            meta = box;
            meta.Get(4);
            found = true;
        }
    if (!found)
        return 0;
    std::uint64_t primary = 0;
    bool havePrimary = false, primaryIsGrid = false;
    TBoxReader iinf{data, 0, 0}, iref{data, 0, 0};
    bool haveIinf = false, haveIref = false;
    while (NextBox(meta, type, box)) {
        if (type == FourCc("pitm") && box.Has(4)) {
            const std::uint32_t version = box.Get(4) >> 24;
            const std::size_t idBytes = version == 0 ? 2 : 4;
            if (box.Has(idBytes)) {
                primary = box.Get(idBytes);
                havePrimary = true;
            }
        } else if (type == FourCc("iinf")) {
            iinf = box;
            haveIinf = true;
        } else if (type == FourCc("iref")) {
            iref = box;
            haveIref = true;
        }
    }
    if (!havePrimary || !haveIinf || !haveIref || !iinf.Has(4) || !iref.Has(4))
        return 0;
    const std::size_t countBytes = (iinf.Get(4) >> 24) == 0 ? 2 : 4;
    if (!iinf.Has(countBytes))
        return 0;
    iinf.Get(countBytes);
    while (NextBox(iinf, type, box)) {
        if (type != FourCc("infe") || !box.Has(4))
            continue;
        const std::uint32_t version = box.Get(4) >> 24;
        if (version < 2)
            continue;
        const std::size_t idBytes = version == 2 ? 2 : 4;
        if (!box.Has(idBytes + 2 + 4))
            continue;
        const std::uint64_t id = box.Get(idBytes);
        box.Get(2);
        if (id == primary)
            primaryIsGrid = box.Get(4) == FourCc("grid");
    }
    if (!primaryIsGrid)
        return 0;
    const std::size_t idBytes = (iref.Get(4) >> 24) == 0 ? 2 : 4;
    std::uint64_t tiles = 0;
    while (NextBox(iref, type, box)) {
        if (type != FourCc("dimg") || !box.Has(idBytes + 2))
            continue;
        if (box.Get(idBytes) == primary)
            tiles += box.Get(2);
    }
    return tiles;
}

} // namespace

struct THeifReader::TFile {
    TContext Context;
    THandle Primary;
};

THeifReader::THeifReader(const std::string& fileName) : THeifReader(ReadWholeFile(fileName)) {}

THeifReader::THeifReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes))
{
    Open(bytes_.data(), bytes_.size());
}

THeifReader::THeifReader(const std::uint8_t* data, std::size_t size)
{
    Open(data, size);
}

THeifReader::~THeifReader() = default;

void THeifReader::Open(const std::uint8_t* data, std::size_t size)
{
    const std::uint64_t tiles = GridTileCount(data, size);
    if (tiles > kMaxHeifTiles)
        throw EHEIF("the grid has " + std::to_string(tiles) + " tiles, more than " +
                    std::to_string(kMaxHeifTiles));
    file_ = std::make_unique<TFile>();
    file_->Context.reset(heif_context_alloc());
    if (!file_->Context)
        throw EOutOfMemory();
    heif_context* context = file_->Context.get();
    // A grid's tiles are decoded side by side, as libheif does by default:
    // a phone's 12 MP photo of 48 tiles takes a third of the time it takes
    // tile after tile. The decoding threads are libheif's own and have
    // ended when it returns; nothing of the program runs on them.
    constexpr int kTileThreads = 4;
    heif_context_set_max_decoding_threads(context, kTileThreads);
    // The context reads the bytes where they are, for as long as it lives.
    Check(heif_context_read_from_memory_without_copy(context, data, size, nullptr));
    heif_image_handle* primary = nullptr;
    Check(heif_context_get_primary_image_handle(context, &primary));
    file_->Primary.reset(primary);
}

TPictureSize THeifReader::Size()
{
    return {heif_image_handle_get_width(file_->Primary.get()), heif_image_handle_get_height(file_->Primary.get())};
}

void THeifReader::ReadRows(TRowSink& sink, const TPartRequest& part)
{
    heif_image_handle* handle = file_->Primary.get();
    // The size as seen, after the file's turns and cropping, checked before
    // anything is decoded; then again on what was decoded, which a damaged
    // file may make differ.
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0)
        throw EHEIF("image has no size");
    TSamples samples;
    samples.Alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    samples.Wide = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const auto checkSize = [&samples](int w, int h) {
        CheckPictureSize(std::uint64_t(w), std::uint64_t(h));
        const std::uint64_t decoded =
            std::uint64_t(w) * std::uint64_t(h) * (samples.Alpha ? 4 : 3) * (samples.Wide ? 2 : 1);
        if (decoded > kMaxHeifDecodedBytes)
            throw EOutOfMemory();
    };
    checkSize(width, height);

    const TOptions options(heif_decoding_options_alloc());
    if (!options)
        throw EOutOfMemory();
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 0;
    heif_image* decoded = nullptr;
    Check(heif_decode_image(handle, &decoded, heif_colorspace_RGB, ChromaOf(samples), options.get()));
    const TImage image(decoded);

    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (w <= 0 || h <= 0)
        throw EHEIF("decoded image has no size");
    checkSize(w, h);
    samples.Bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    if (samples.Bits < 8 || samples.Bits > 16 || (samples.Bits > 8) != samples.Wide)
        throw EHEIF("unsupported bit depth");
    samples.Premultiplied = samples.Alpha && heif_image_is_premultiplied_alpha(image.get()) != 0;

    TRowLayout layout;
    layout.Width = w;
    layout.Height = h;
    const TRect seen = PartOf(part, w, h);
    if (part)
        layout.Part = seen;
    layout.Format = TPixelFormat::pf24bit;
    layout.IccProfile = ProfileOf(handle);
    SendPicture(image.get(), samples, seen, std::move(layout), sink);
}

void ReadHeif(const std::uint8_t* data, std::size_t size, TRowSink& sink, const TPartRequest& part)
{
    THeifReader reader(data, size);
    reader.ReadRows(sink, part);
}

} // namespace porumeka
