// libheif lives in this file only. libheif reports every failure by the
// heif_error it returns; each is turned into EHEIF with libheif's text (or
// EOutOfMemory when libheif ran out of memory) as soon as it comes back.
// The libheif objects are owned by smart pointers that release them on
// every path.
#include "platform/formats/Heif.h"

#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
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

// ---- The grid, read from the boxes -------------------------------------

// A bounds-checked reader of big-endian numbers over [At, End).
struct TBoxReader {
    const std::uint8_t* Data;
    std::size_t At;
    std::size_t End;

    bool Has(std::size_t n) const { return End >= At && End - At >= n; }
    // Up to 8 bytes; the caller has checked Has(n).
    std::uint64_t Get(std::size_t n)
    {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = v << 8 | Data[At + i];
        At += n;
        return v;
    }
    std::uint32_t Get32(std::size_t n) { return static_cast<std::uint32_t>(Get(n)); }
};

// The next box of `r`: its type and the span of its body. False at the end
// or where a box doesn't fit.
bool NextBox(TBoxReader& r, std::uint32_t& type, TBoxReader& body)
{
    if (!r.Has(8))
        return false;
    const std::size_t start = r.At;
    std::uint64_t size = r.Get(4);
    type = r.Get32(4);
    if (size == 1) {
        if (!r.Has(8))
            return false;
        size = r.Get(8);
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

// A full box's version, its flags read past.
std::uint32_t VersionOf(TBoxReader& box)
{
    return box.Has(4) ? box.Get32(4) >> 24 : 0;
}

// The primary item when it is a grid, as far as the checks before decoding
// need it. Each field is what the boxes say where they say it whole; what a
// damaged box doesn't say is left out, and libheif then says what is wrong.
struct TGrid {
    bool IsGrid = false;
    // The tiles the grid names, in order (at most kMaxHeifTiles + 1 of
    // them kept), and how many it names.
    std::vector<std::uint32_t> Tiles;
    std::uint64_t TileCount = 0;
    // The grid's own data: rows, columns and the picture's size.
    bool HaveLayout = false;
    std::uint32_t Rows = 0, Columns = 0, Width = 0, Height = 0;
    // Of each item, the properties associated with it (their boxes' types
    // and bodies).
    std::vector<std::pair<std::uint32_t, TBoxReader>> Properties;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> Associations; // item, 1-based indices
};

// The first `n` bytes of the item `id` as iloc places them (in the file, or
// in idat), into `out`; false where iloc doesn't say or they don't lie in
// the file.
bool ItemBytes(TBoxReader iloc, std::size_t fileSize, const TBoxReader* idat, std::uint32_t id, std::uint8_t* out,
               std::size_t n)
{
    const std::uint32_t version = VersionOf(iloc);
    if (version > 2 || !iloc.Has(2))
        return false;
    const std::uint32_t sizes = iloc.Get32(2);
    const std::size_t offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 15, baseSize = (sizes >> 4) & 15;
    const std::size_t indexSize = version >= 1 ? (sizes & 15) : 0;
    const std::size_t idBytes = version == 2 ? 4 : 2;
    for (const std::size_t field : {offsetSize, lengthSize, baseSize, indexSize})
        if (field != 0 && field != 4 && field != 8)
            return false;
    if (!iloc.Has(idBytes))
        return false;
    const std::uint32_t items = iloc.Get32(idBytes);
    for (std::uint32_t i = 0; i < items; ++i) {
        if (!iloc.Has(idBytes + (version >= 1 ? 2 : 0) + 2 + baseSize + 2))
            return false;
        const std::uint32_t item = iloc.Get32(idBytes);
        const std::uint32_t method = version >= 1 ? iloc.Get32(2) & 15 : 0;
        iloc.Get(2); // the data reference
        const std::uint64_t base = iloc.Get(baseSize);
        const std::uint32_t extents = iloc.Get32(2);
        std::size_t got = 0;
        for (std::uint32_t x = 0; x < extents; ++x) {
            if (!iloc.Has(indexSize + offsetSize + lengthSize))
                return false;
            iloc.Get(indexSize);
            const std::uint64_t offset = iloc.Get(offsetSize);
            std::uint64_t length = iloc.Get(lengthSize);
            if (item != id || got == n)
                continue;
            // Method 0: in the file; 1: in idat.
            if (method > 1 || (method == 1 && !idat))
                return false;
            const std::uint64_t start = method == 1 ? idat->At : 0;
            const std::uint64_t end = method == 1 ? idat->End : fileSize;
            if (base > end || offset > end - base || start > end - base - offset)
                return false;
            const std::uint64_t from = start + base + offset;
            if (length == 0) // to the end of what holds it
                length = end - from;
            const std::size_t take = std::size_t(std::min<std::uint64_t>(length, n - got));
            if (end - from < take)
                return false;
            std::memcpy(out + got, iloc.Data + from, take);
            got += take;
        }
        if (item == id)
            return got == n;
    }
    return false;
}

TGrid ReadGrid(const std::uint8_t* data, std::size_t size)
{
    TGrid grid;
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
        return grid;
    std::uint32_t primary = 0;
    bool havePrimary = false;
    TBoxReader iinf{data, 0, 0}, iref{data, 0, 0}, iloc{data, 0, 0}, idat{data, 0, 0}, iprp{data, 0, 0};
    bool haveIinf = false, haveIref = false, haveIloc = false, haveIdat = false, haveIprp = false;
    while (NextBox(meta, type, box)) {
        if (type == FourCc("pitm")) {
            const std::size_t idBytes = VersionOf(box) == 0 ? 2 : 4;
            if (box.Has(idBytes)) {
                primary = box.Get32(idBytes);
                havePrimary = true;
            }
        } else if (type == FourCc("iinf")) {
            iinf = box;
            haveIinf = true;
        } else if (type == FourCc("iref")) {
            iref = box;
            haveIref = true;
        } else if (type == FourCc("iloc")) {
            iloc = box;
            haveIloc = true;
        } else if (type == FourCc("idat")) {
            idat = box;
            haveIdat = true;
        } else if (type == FourCc("iprp")) {
            iprp = box;
            haveIprp = true;
        }
    }
    if (!havePrimary || !haveIinf || !haveIref)
        return grid;
    const std::size_t countBytes = VersionOf(iinf) == 0 ? 2 : 4;
    if (!iinf.Has(countBytes))
        return grid;
    iinf.Get(countBytes);
    while (NextBox(iinf, type, box)) {
        if (type != FourCc("infe"))
            continue;
        const std::uint32_t version = VersionOf(box);
        if (version < 2)
            continue;
        const std::size_t idBytes = version == 2 ? 2 : 4;
        if (!box.Has(idBytes + 2 + 4))
            continue;
        const std::uint32_t id = box.Get32(idBytes);
        box.Get(2);
        if (id == primary)
            grid.IsGrid = box.Get32(4) == FourCc("grid");
    }
    if (!grid.IsGrid)
        return grid;

    const std::size_t idBytes = VersionOf(iref) == 0 ? 2 : 4;
    while (NextBox(iref, type, box)) {
        if (type != FourCc("dimg") || !box.Has(idBytes + 2) || box.Get32(idBytes) != primary)
            continue;
        const std::uint32_t count = box.Get32(2);
        grid.TileCount += count;
        for (std::uint32_t i = 0; i < count && box.Has(idBytes) && grid.Tiles.size() <= kMaxHeifTiles; ++i)
            grid.Tiles.push_back(box.Get32(idBytes));
    }

    std::uint8_t layout[12] = {};
    const TBoxReader* idatBox = haveIdat ? &idat : nullptr;
    if (haveIloc && ItemBytes(iloc, size, idatBox, primary, layout, 4)) {
        const bool large = (layout[1] & 1) != 0;
        const std::size_t sideBytes = large ? 4 : 2;
        if (ItemBytes(iloc, size, idatBox, primary, layout, 4 + 2 * sideBytes)) {
            TBoxReader sides{layout, 4, 4 + 2 * sideBytes};
            grid.Rows = layout[2] + 1u;
            grid.Columns = layout[3] + 1u;
            grid.Width = sides.Get32(sideBytes);
            grid.Height = sides.Get32(sideBytes);
            grid.HaveLayout = true;
        }
    }

    if (!haveIprp)
        return grid;
    while (NextBox(iprp, type, box)) {
        if (type == FourCc("ipco")) {
            TBoxReader property{data, 0, 0};
            while (NextBox(box, type, property))
                grid.Properties.push_back({type, property});
        } else if (type == FourCc("ipma") && box.Has(4)) {
            const std::uint32_t versionAndFlags = box.Get32(4);
            const std::size_t itemBytes = (versionAndFlags >> 24) == 0 ? 2 : 4;
            const std::size_t indexBytes = (versionAndFlags & 1) != 0 ? 2 : 1;
            if (!box.Has(4))
                continue;
            const std::uint32_t entries = box.Get32(4);
            for (std::uint32_t e = 0; e < entries && box.Has(itemBytes + 1); ++e) {
                std::pair<std::uint32_t, std::vector<std::uint32_t>> entry;
                entry.first = box.Get32(itemBytes);
                const std::uint32_t count = box.Get32(1);
                for (std::uint32_t i = 0; i < count && box.Has(indexBytes); ++i)
                    entry.second.push_back(box.Get32(indexBytes) & (indexBytes == 2 ? 0x7FFFu : 0x7Fu));
                grid.Associations.push_back(std::move(entry));
            }
        }
    }
    return grid;
}

// The property of type `type` associated with `item`, if any.
const TBoxReader* PropertyOf(const TGrid& grid, std::uint32_t item, std::uint32_t type)
{
    for (const auto& [id, indices] : grid.Associations) {
        if (id != item)
            continue;
        for (const std::uint32_t index : indices)
            if (index >= 1 && index <= grid.Properties.size() && grid.Properties[index - 1].first == type)
                return &grid.Properties[index - 1].second;
    }
    return nullptr;
}

// libheif 1.15 puts a grid together by its tiles' ispe sizes, each tile
// where the tiles before it end, copies each tile at the size it decodes
// to, and never checks that they fit: tiles without a size, of different
// sizes, turned, cropped (as libheif itself writes a tile smaller than its
// encoder's least size), or too few for the picture leave parts of it as
// libheif's memory happened to hold, or written by two tiles at once,
// whichever comes last. Such a grid is refused before any tile is decoded.
// (A tile whose coded picture is not the size its ispe says is not seen
// here.)
void CheckGridTiles(const TGrid& grid)
{
    if (!grid.IsGrid || grid.Tiles.empty())
        return;
    std::uint64_t tileWidth = 0, tileHeight = 0;
    for (const std::uint32_t tile : grid.Tiles) {
        const TBoxReader* ispe = PropertyOf(grid, tile, FourCc("ispe"));
        TBoxReader sides = ispe ? *ispe : TBoxReader{nullptr, 0, 0};
        if (!ispe || !sides.Has(12))
            throw EHEIF("a tile of the grid has no size");
        sides.Get(4);
        const std::uint64_t w = sides.Get(4), h = sides.Get(4);
        if (w == 0 || h == 0 || (tileWidth != 0 && (w != tileWidth || h != tileHeight)))
            throw EHEIF("the grid's tiles are not all of one size");
        tileWidth = w;
        tileHeight = h;
        for (const std::uint32_t transform : {FourCc("irot"), FourCc("imir"), FourCc("clap")})
            if (PropertyOf(grid, tile, transform))
                throw EHEIF("a tile of the grid is turned or cropped");
    }
    if (grid.HaveLayout &&
        (grid.Columns * tileWidth < grid.Width || grid.Rows * tileHeight < grid.Height))
        throw EHEIF("the grid's tiles don't cover its picture");
}

} // namespace

struct THeifReader::TFile {
    TContext Context;
    THandle Primary;
    TGrid Grid;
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
    file_ = std::make_unique<TFile>();
    file_->Grid = ReadGrid(data, size);
    if (file_->Grid.TileCount > kMaxHeifTiles)
        throw EHEIF("the grid has " + std::to_string(file_->Grid.TileCount) + " tiles, more than " +
                    std::to_string(kMaxHeifTiles));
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
    CheckGridTiles(file_->Grid);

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
