/*
 * Makes HEIF sample files by encoding generated pixels with libheif and, for grids, by taking the
 * encoded tiles apart and writing a new container around them. A grid goes from Encode through
 * CodedImageOf, which pulls out a tile's property boxes and coded data, to EncodeHeifGrid, which
 * lays out ftyp, meta and mdat. Boxes are handled as byte vectors and as offsets into them, so
 * changing a file's length makes offsets found earlier useless. A second group of functions finds
 * or overwrites boxes in finished files, and HeifSamples uses both groups to build its list.
 */
#include "testing/SamplesHeif.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <libheif/heif.h>

namespace porumeka::samples {

namespace {

// Doesn't return, so code after a Must can rely on the call having worked. The message is checked
// because printing a null string with %s is undefined.
[[noreturn]] void Fail(const char* what, const heif_error& e)
{
    std::fprintf(stderr, "HeifSamples: %s: %s\n", what, e.message ? e.message : "");
    std::abort();
}

void Must(const char* what, const heif_error& e)
{
    if (e.code != heif_error_Ok)
        Fail(what, e);
}

// Computes sample c at (x, y) from the position alone, so tiles encoded separately join without a
// seam when given their place in the whole. Coordinates must not be negative.
std::uint16_t Pattern(int x, int y, int c, int max)
{
    if (c == 3) {
        // Transparent, opaque and levels between, in stripes.
        const int band = (x / 3 + y / 2) % 4;
        // At 8 bits the four stripes are 0, 255, 85 and 170.
        return static_cast<std::uint16_t>(band == 0 ? 0 : band == 1 ? max : band == 2 ? max / 3 : 2 * max / 3);
    }
    // A slope with an 8 by 8 checkerboard on top, wrapped to 0 to 255 and then scaled to the
    // depth. At (8, 0) green is 56 + 90 + 60 = 206, which at 10 bits gives 206 * 1023 / 255 = 826.
    const int v = (x * 7 + y * 5 + c * 90 + ((x / 8 + y / 8) % 2) * 60) % 256;
    return static_cast<std::uint16_t>(v * max / 255);
}

// Called by heif_context_write with the Bytes given there as userdata. The data is copied because
// it belongs to libheif, and appended so that earlier output is kept.
heif_error WriteToBytes(heif_context*, const void* data, size_t size, void* userdata)
{
    auto* out = static_cast<Bytes*>(userdata);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// One image, encoded whole. `left` and `top` place it in a larger pattern.
Bytes Encode(HeifCodec codec, int width, int height, bool alpha, int bitDepth, int quality, int orientation,
             const Bytes& icc, const std::function<std::uint16_t(int, int, int)>& sample, int left = 0, int top = 0,
             bool gridWrapperForOddSizes = true)
{
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // This also aborts when the installed libheif has no encoder for the format.
    Must("encoder", heif_context_get_encoder_for_format(
                        ctx, codec == HeifCodec::Hevc ? heif_compression_HEVC : heif_compression_AV1, &encoder));
    Must("quality", heif_encoder_set_lossy_quality(encoder, quality));
    // libheif 1.15 asks aom for AV1's professional profile past 8 bits,
    // which aom writes only for 4:2:2 (it stops on an assertion otherwise).
    if (codec == HeifCodec::Av1 && bitDepth > 8 && bitDepth < 12)
        Must("chroma", heif_encoder_set_parameter_string(encoder, "chroma", "422"));

    // Above 8 bits a sample takes two bytes, which sets both the chroma format and the addressing
    // in the loop below.
    const bool wide = bitDepth > 8;
    const heif_chroma chroma = wide ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* image = nullptr;
    Must("image", heif_image_create(width, height, heif_colorspace_RGB, chroma, &image));
    Must("plane", heif_image_add_plane(image, heif_channel_interleaved, width, height, bitDepth));
    int stride = 0;
    // libheif chooses the stride, which may be more than the row's own bytes, so rows must be
    // stepped by it and not by the width.
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    const int max = (1 << bitDepth) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // An empty function tests false and selects Pattern. Values from a given function
                // aren't clamped: it must keep within max itself, and at 8 bits just the low byte
                // is stored.
                const std::uint16_t v = sample ? sample(left + x, top + y, c) : Pattern(left + x, top + y, c, max);
                // For wide samples without alpha, x = 3 and c = 1 lie (3 * 3 + 1) * 2 = 20 bytes
                // into the row.
                std::uint8_t* at = plane + std::size_t(y) * std::size_t(stride) +
                                   std::size_t((x * channels + c) * (wide ? 2 : 1));
                if (wide) {
                    // Low byte first, as the _LE chroma formats demand: 1023 is stored as FF 03.
                    at[0] = static_cast<std::uint8_t>(v & 0xFF);
                    at[1] = static_cast<std::uint8_t>(v >> 8);
                } else {
                    at[0] = static_cast<std::uint8_t>(v);
                }
            }
    if (!icc.empty())
        Must("profile", heif_image_set_raw_color_profile(image, "prof", icc.data(), icc.size()));

    heif_encoding_options* options = heif_encoding_options_alloc();
    // The libheif enum has the same numbers as the EXIF orientation, 1 to 8, so the cast is
    // enough.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    // With this on, libheif may wrap an odd-sized image in a grid. Tiles turn it off, because
    // CodedImageOf needs the primary item to be the coded image itself.
    options->macOS_compatibility_workaround = gridWrapperForOddSizes ? 1 : 0;
    // An ICC profile alone, as cameras write it; without one, libheif's nclx.
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 0;
    Must("encode", heif_context_encode_image(ctx, image, encoder, options, nullptr));
    // The context now holds the encoded image, so these can go before writing; the context must
    // last until heif_context_write is done.
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);

    Bytes out;
    heif_writer writer{1, WriteToBytes};
    Must("write", heif_context_write(ctx, &writer, &out));
    heif_context_free(ctx);
    return out;
}

// ---- Boxes ---------------------------------------------------------------

std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    // The bytes are widened before shifting, as a promoted int could overflow at 24 bits. The
    // caller must make sure four bytes are there.
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
// Reads n bytes, most significant first: 01 02 gives 258. With n = 0 it gives 0, which the iloc
// parsing relies on for fields of size zero; n above 4 would lose the high bytes.
std::uint32_t GetN(const Bytes& b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | b[at + std::size_t(i)];
    return v;
}

// Positions are offsets from the start of the file, with end one past the last byte, so they also
// fit an unchanged copy of it.
struct Box {
    std::string type;
    std::size_t start = 0; // the box's header
    std::size_t body = 0;  // after the header
    std::size_t end = 0;
};

// Lists the boxes lying side by side in [from, to), without going into them. A size that can't be
// right ends the walk, and the boxes found so far are returned.
std::vector<Box> Children(const Bytes& b, std::size_t from, std::size_t to)
{
    std::vector<Box> boxes;
    while (from + 8 <= to) {
        Box box;
        box.start = from;
        std::uint64_t size = Get32(b, from);
        box.type.assign(reinterpret_cast<const char*>(&b[from + 4]), 4);
        box.body = from + 8;
        // Size 0 means that the box runs to the end of its container.
        if (size == 0)
            size = to - from;
        // Below 8 the box couldn't hold its own header, and a tiny size could keep the walk from
        // moving on. Size 1, the mark of a 64-bit size, also stops here. The 64-bit sum can't wrap
        // for a large 32-bit size.
        if (size < 8 || from + size > to)
            break;
        box.end = from + std::size_t(size);
        boxes.push_back(box);
        from = box.end;
    }
    return boxes;
}

// The result points into the vector given, so that vector must stay alive and unchanged while the
// pointer is used. Null when the type is absent.
const Box* Find(const std::vector<Box>& boxes, const char* type)
{
    for (const Box& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

// Writes the low n bytes, most significant first: 0x0102 with n = 2 gives 01 02. A larger value
// loses its top bytes silently, and n must not exceed 4.
void PutBe(Bytes& b, std::uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies exactly four characters without looking for a terminator, so a shorter string would be
// read past its end.
void PutType(Bytes& b, const char* type)
{
    b.insert(b.end(), type, type + 4);
}

// The size field counts its own 8-byte header: a body of 12 bytes gives 20.
Bytes MakeBox(const char* type, const Bytes& body)
{
    Bytes b;
    PutBe(b, std::uint32_t(8 + body.size()), 4);
    PutType(b, type);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Adds one version byte and three flag bytes before the body, 12 bytes in front of it in all.
// Bodies passed in must not hold them already.
Bytes MakeFullBox(const char* type, int version, std::uint32_t flags, const Bytes& body)
{
    Bytes full;
    full.push_back(static_cast<std::uint8_t>(version));
    PutBe(full, flags, 3);
    full.insert(full.end(), body.begin(), body.end());
    return MakeBox(type, full);
}

// What a single-image file libheif wrote holds for its primary image: the
// raw boxes of its properties, and its coded data.
struct CodedImage {
    std::string itemType;
    std::vector<Bytes> properties;
    Bytes data;
};

// The primary item's id from pitm picks its type in iinf, its properties in ipma and its extents
// in iloc. Field reads aren't checked against the box ends, so this is for files Encode has just
// written, not for damaged ones.
CodedImage CodedImageOf(const Bytes& file)
{
    const std::vector<Box> top = Children(file, 0, file.size());
    const Box* meta = Find(top, "meta");
    if (!meta)
        std::abort();
    // meta is a full box, so its children start after four bytes of version and flags. iprp and
    // ipco below are plain and need no such step.
    const std::vector<Box> inMeta = Children(file, meta->body + 4, meta->end);
    const Box* pitm = Find(inMeta, "pitm");
    const Box* iloc = Find(inMeta, "iloc");
    const Box* iinf = Find(inMeta, "iinf");
    const Box* iprp = Find(inMeta, "iprp");
    if (!pitm || !iloc || !iinf || !iprp)
        std::abort();
    const std::uint32_t primary = GetN(file, pitm->body + 4, 2);

    CodedImage coded;
    // iinf: version 0, 16-bit count; infe version 2.
    for (const Box& infe : Children(file, iinf->body + 6, iinf->end))
        if (GetN(file, infe.body + 4, 2) == primary)
            coded.itemType.assign(reinterpret_cast<const char*>(&file[infe.body + 8]), 4);

    const std::vector<Box> inIprp = Children(file, iprp->body, iprp->end);
    const Box* ipco = Find(inIprp, "ipco");
    const Box* ipma = Find(inIprp, "ipma");
    const std::vector<Box> props = Children(file, ipco->body, ipco->end);
    // Flag bit 0 makes an association two bytes instead of one; the version decides the width of
    // the item id.
    const std::uint32_t ipmaFlags = GetN(file, ipma->body + 1, 3);
    const int version = file[ipma->body];
    std::size_t at = ipma->body + 4;
    const std::uint32_t entries = Get32(file, at);
    at += 4;
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint32_t id = version < 1 ? GetN(file, at, 2) : Get32(file, at);
        at += version < 1 ? 2 : 4;
        const int count = file[at++];
        for (int i = 0; i < count; ++i) {
            // The top bit marks a property as essential and is masked off. What remains counts
            // from 1 into ipco, with 0 for no property.
            std::uint32_t index = (ipmaFlags & 1) ? GetN(file, at, 2) & 0x7FFF : file[at] & 0x7Fu;
            // The position must move past other items' associations too, or the next entry would
            // be read from the wrong place.
            at += (ipmaFlags & 1) ? 2 : 1;
            if (id == primary && index >= 1 && index <= props.size()) {
                const Box& p = props[index - 1];
                // Copied with its header, so the box can go into another ipco unchanged.
                coded.properties.emplace_back(file.begin() + long(p.start), file.begin() + long(p.end));
            }
        }
    }

    // iloc, versions 0 and 1: extents in the file.
    const int ilocVersion = file[iloc->body];
    at = iloc->body + 4;
    // Each half byte gives the width of a field in bytes: 0x44 means 4-byte offsets and 4-byte
    // lengths.
    const int offsetSize = file[at] >> 4, lengthSize = file[at] & 15;
    const int baseSize = file[at + 1] >> 4, indexSize = ilocVersion >= 1 ? file[at + 1] & 15 : 0;
    at += 2;
    const std::uint32_t items = GetN(file, at, 2);
    at += 2;
    for (std::uint32_t i = 0; i < items; ++i) {
        const std::uint32_t id = GetN(file, at, 2);
        at += 2;
        // Version 1 has a construction method field here. It is skipped, and offsets are taken as
        // counted from the start of the file.
        if (ilocVersion >= 1)
            at += 2;
        at += 2; // data reference index
        const std::uint32_t base = GetN(file, at, baseSize);
        at += std::size_t(baseSize);
        const std::uint32_t extents = GetN(file, at, 2);
        at += 2;
        for (std::uint32_t x = 0; x < extents; ++x) {
            at += std::size_t(indexSize);
            const std::uint32_t offset = GetN(file, at, offsetSize);
            at += std::size_t(offsetSize);
            const std::uint32_t length = GetN(file, at, lengthSize);
            at += std::size_t(lengthSize);
            if (id == primary)
                coded.data.insert(coded.data.end(), file.begin() + long(base) + long(offset),
                                  file.begin() + long(base) + long(offset) + long(length));
        }
    }
    return coded;
}

// Adds no version or flags: for ispe, a full box, the caller puts them in the body.
Bytes PropertyBoxOf(const char* type, const Bytes& body)
{
    return MakeBox(type, body);
}

} // namespace

Bytes EncodeHeif(const HeifFile& f)
{
    return Encode(f.codec, f.width, f.height, f.alpha, f.bitDepth, f.quality, f.orientation, f.iccProfile, f.sample);
}

// Item 1 is the grid and the tiles follow from 2. Properties, references and iloc all use these
// ids, and tiles are encoded without orientation or profile, as both belong to the grid item.
Bytes EncodeHeifGrid(const HeifGrid& g)
{
    const int tiles = g.columns * g.rows;
    std::vector<CodedImage> coded;
    for (int i = 0; i < (g.sameTile ? 1 : tiles); ++i) {
        // Tiles run row by row: with two columns of 64 by 64, tile 3 starts at (64, 64).
        const int left = (i % g.columns) * g.tileWidth, top = (i / g.columns) * g.tileHeight;
        coded.push_back(CodedImageOf(
            Encode(g.codec, g.tileWidth, g.tileHeight, false, 8, 80, 1, {}, g.sample, left, top, false)));
    }
    const std::uint32_t outWidth = g.outputWidth ? g.outputWidth : std::uint32_t(g.columns * g.tileWidth);
    const std::uint32_t outHeight = g.outputHeight ? g.outputHeight : std::uint32_t(g.rows * g.tileHeight);

    // Properties, each once: the tiles' (alike for tiles of one size, as a
    // rule) and the grid's.
    std::vector<Bytes> properties;
    // Returns the 1-based ipco index of a box, adding it if no equal one is there. Tiles with
    // identical boxes thus share one entry.
    const auto indexOf = [&properties](const Bytes& p) {
        for (std::size_t i = 0; i < properties.size(); ++i)
            if (properties[i] == p)
                return std::uint16_t(i + 1);
        properties.push_back(p);
        return std::uint16_t(properties.size());
    };
    constexpr std::uint16_t kGridId = 1;
    const auto tileId = [](int i) { return std::uint16_t(2 + i); };
    // Ordered by item id, as ipma requires its entries to be.
    std::map<std::uint16_t, std::vector<std::pair<bool, std::uint16_t>>> associations;
    for (std::size_t i = 0; i < coded.size(); ++i)
        for (const Bytes& p : coded[i].properties) {
            // Skips the box's four size bytes to read its type. The decoder configuration is
            // marked essential, since a tile can't be decoded without it.
            const std::string type(reinterpret_cast<const char*>(&p[4]), 4);
            const bool essential = type == "hvcC" || type == "av1C";
            associations[tileId(int(i))].push_back({essential, indexOf(p)});
        }
    Bytes ispe;
    // Version and flags, both zero. The size that follows is the grid's output before any turn.
    PutBe(ispe, 0, 4);
    PutBe(ispe, outWidth, 4);
    PutBe(ispe, outHeight, 4);
    associations[kGridId].push_back({false, indexOf(PropertyBoxOf("ispe", ispe))});
    if (!g.iccProfile.empty()) {
        Bytes colr;
        PutType(colr, "prof");
        colr.insert(colr.end(), g.iccProfile.begin(), g.iccProfile.end());
        associations[kGridId].push_back({true, indexOf(PropertyBoxOf("colr", colr))});
    }
    // As libheif writes an EXIF orientation: the turn, then the mirror.
    int ccw = 0, axis = -1;
    // ccw is a counter-clockwise angle, so the quarter turn to the right of orientation 6 is 270.
    // The axis starts at -1 because 0 is a real axis.
    switch (g.orientation) {
    case 2: axis = 1; break;
    case 3: ccw = 180; break;
    case 4: axis = 0; break;
    case 5: ccw = 270; axis = 1; break;
    case 6: ccw = 270; break;
    case 7: ccw = 270; axis = 0; break;
    case 8: ccw = 90; break;
    default: break;
    }
    // Transforms apply in the order they are associated, so irot must be added before imir. It
    // stores quarter turns: 270 becomes 3.
    if (ccw)
        associations[kGridId].push_back({true, indexOf(PropertyBoxOf("irot", Bytes{std::uint8_t(ccw / 90)}))});
    if (axis >= 0)
        associations[kGridId].push_back({true, indexOf(PropertyBoxOf("imir", Bytes{std::uint8_t(axis)}))});

    const bool av1 = g.codec == HeifCodec::Av1;
    Bytes ftyp;
    PutType(ftyp, av1 ? "avif" : "heic");
    PutBe(ftyp, 0, 4);
    PutType(ftyp, "mif1");
    PutType(ftyp, av1 ? "avif" : "heic");
    PutType(ftyp, "miaf");
    const Bytes ftypBox = MakeBox("ftyp", ftyp);

    Bytes hdlr;
    PutBe(hdlr, 0, 4);
    PutType(hdlr, "pict");
    PutBe(hdlr, 0, 4);
    PutBe(hdlr, 0, 4);
    PutBe(hdlr, 0, 4);
    hdlr.push_back(0);
    Bytes pitm;
    PutBe(pitm, kGridId, 2);

    Bytes iinf;
    // Counts stored items, not grid places: with sameTile it is 2 however many tiles the grid
    // declares.
    const int itemCount = 1 + int(coded.size());
    PutBe(iinf, std::uint32_t(itemCount), 2);
    // The fields are id, protection index, type and an empty name. Flag 1 hides an item, so tiles
    // aren't offered as pictures of their own.
    const auto infe = [](std::uint16_t id, const std::string& type, bool hidden) {
        Bytes e;
        PutBe(e, id, 2);
        PutBe(e, 0, 2);
        e.insert(e.end(), type.begin(), type.end());
        e.push_back(0);
        return MakeFullBox("infe", 2, hidden ? 1 : 0, e);
    };
    const Bytes gridInfe = infe(kGridId, "grid", false);
    iinf.insert(iinf.end(), gridInfe.begin(), gridInfe.end());
    for (std::size_t i = 0; i < coded.size(); ++i) {
        const Bytes e = infe(tileId(int(i)), coded[i].itemType, true);
        iinf.insert(iinf.end(), e.begin(), e.end());
    }

    Bytes dimg;
    PutBe(dimg, kGridId, 2);
    // The reference count must be columns times rows. The order of the ids gives the tiles their
    // places, and sameTile repeats id 2. Both count and ids are 16 bits wide.
    PutBe(dimg, std::uint32_t(tiles), 2);
    for (int i = 0; i < tiles; ++i)
        PutBe(dimg, tileId(g.sameTile ? 0 : i), 2);
    const Bytes iref = MakeFullBox("iref", 0, 0, MakeBox("dimg", dimg));

    Bytes gridData;
    // The grid's flag bit 0 switches the output sizes from 16 to 32 bits, so the flag and the
    // widths below must change together.
    const bool large = outWidth > 0xFFFF || outHeight > 0xFFFF;
    gridData.push_back(0);
    gridData.push_back(large ? 1 : 0);
    // Stored less one in a single byte: two rows are written as 1, and 256 is the limit.
    gridData.push_back(std::uint8_t(g.rows - 1));
    gridData.push_back(std::uint8_t(g.columns - 1));
    PutBe(gridData, outWidth, large ? 4 : 2);
    PutBe(gridData, outHeight, large ? 4 : 2);
    const Bytes idat = MakeBox("idat", gridData);

    Bytes ipco;
    // Must come after the last indexOf call and keep the vector's order, as the associations hold
    // positions in it.
    for (const Bytes& p : properties)
        ipco.insert(ipco.end(), p.begin(), p.end());
    Bytes ipma;
    PutBe(ipma, std::uint32_t(associations.size()), 4);
    for (const auto& [id, list] : associations) {
        PutBe(ipma, id, 2);
        ipma.push_back(std::uint8_t(list.size()));
        for (const auto& [essential, index] : list)
            PutBe(ipma, (essential ? 0x8000u : 0u) | index, 2);
    }
    Bytes iprp = MakeBox("ipco", ipco);
    // Flag 1 announces the two-byte associations written above: index 3, when essential, is
    // 0x8003. Version 0 goes with the 16-bit ids.
    const Bytes ipmaBox = MakeFullBox("ipma", 0, 1, ipma);
    iprp.insert(iprp.end(), ipmaBox.begin(), ipmaBox.end());
    const Bytes iprpBox = MakeBox("iprp", iprp);

    // iloc's size is known before the offsets it holds: 4-byte offsets and
    // lengths, one extent an item.
    const std::size_t ilocSize = 12 + 2 + 2 + std::size_t(itemCount) * 16;
    std::vector<Bytes> metaParts{MakeFullBox("hdlr", 0, 0, hdlr), MakeFullBox("pitm", 0, 0, pitm),
                                 MakeFullBox("iinf", 0, 0, iinf), iref, idat, iprpBox};
    // Starts with meta's own 12-byte header and the iloc that isn't in metaParts yet.
    std::size_t metaSize = 12 + ilocSize;
    for (const Bytes& p : metaParts)
        metaSize += p.size();
    // The first tile's data follows ftyp, meta and the 8-byte header of mdat.
    std::size_t dataAt = ftypBox.size() + metaSize + 8;
    Bytes iloc;
    iloc.push_back(0x44);
    // No base offset and no extent index, so neither field appears in the entries.
    iloc.push_back(0x00);
    PutBe(iloc, std::uint32_t(itemCount), 2);
    PutBe(iloc, kGridId, 2);
    PutBe(iloc, 1, 2); // construction method 1: idat
    PutBe(iloc, 0, 2);
    PutBe(iloc, 1, 2);
    // Counted from the start of idat's body, not of the file.
    PutBe(iloc, 0, 4);
    PutBe(iloc, std::uint32_t(gridData.size()), 4);
    Bytes mdat;
    for (std::size_t i = 0; i < coded.size(); ++i) {
        PutBe(iloc, tileId(int(i)), 2);
        // Construction method 0: the offset below is from the start of the file.
        PutBe(iloc, 0, 2);
        PutBe(iloc, 0, 2);
        PutBe(iloc, 1, 2);
        PutBe(iloc, std::uint32_t(dataAt), 4);
        PutBe(iloc, std::uint32_t(coded[i].data.size()), 4);
        // Offsets and mdat grow in the same loop, so the tiles lie in the order the offsets
        // assume.
        dataAt += coded[i].data.size();
        mdat.insert(mdat.end(), coded[i].data.begin(), coded[i].data.end());
    }
    const Bytes ilocBox = MakeFullBox("iloc", 1, 0, iloc);
    // Added after the sizes were summed, as it would otherwise count twice. hdlr stays first in
    // meta.
    metaParts.insert(metaParts.begin() + 2, ilocBox);
    Bytes meta;
    for (const Bytes& p : metaParts)
        meta.insert(meta.end(), p.begin(), p.end());
    const Bytes metaBox = MakeFullBox("meta", 0, 0, meta);

    Bytes file = ftypBox;
    file.insert(file.end(), metaBox.begin(), metaBox.end());
    const Bytes mdatBox = MakeBox("mdat", mdat);
    file.insert(file.end(), mdatBox.begin(), mdatBox.end());
    return file;
}

namespace {

// Every box of the file, the top-level ones first, then those inside meta,
// iprp and ipco (the boxes the samples change), breadth first.
std::vector<Box> AllBoxes(const Bytes& file)
{
    std::vector<Box> boxes = Children(file, 0, file.size());
    // The list grows while it is walked, so this goes by index, and the box is copied because
    // insert may move the elements.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box b = boxes[i];
        std::vector<Box> inner;
        if (b.type == "meta")
            inner = Children(file, b.body + 4, b.end);
        else if (b.type == "iprp" || b.type == "ipco")
            inner = Children(file, b.body, b.end);
        boxes.insert(boxes.end(), inner.begin(), inner.end());
    }
    return boxes;
}

} // namespace

std::size_t HeifBoxOffset(const Bytes& file, const char* type)
{
    for (const Box& b : AllBoxes(file))
        if (b.type == type)
            return b.start;
    return file.size();
}

Bytes WithHeifImageSize(Bytes file, std::uint32_t width, std::uint32_t height)
{
    for (const Box& b : AllBoxes(file)) {
        // Leaves out a box too short for version, width and height, so the writes below stay
        // within it.
        if (b.type != "ispe" || b.body + 12 > b.end)
            continue;
        // Overwrites the bytes in place, top byte first. The file keeps its length, so the iloc
        // offsets still hold.
        for (int k = 0; k < 4; ++k) {
            file[b.body + 4 + std::size_t(k)] = static_cast<std::uint8_t>(width >> (24 - 8 * k));
            file[b.body + 8 + std::size_t(k)] = static_cast<std::uint8_t>(height >> (24 - 8 * k));
        }
    }
    return file;
}

std::vector<Sample> HeifSamples()
{
    std::vector<Sample> s;
    const auto add = [&s](std::string name, Bytes bytes) { s.push_back({std::move(name), std::move(bytes)}); };
    for (HeifCodec codec : {HeifCodec::Hevc, HeifCodec::Av1}) {
        const std::string c = codec == HeifCodec::Hevc ? "heic" : "avif";
        HeifFile f;
        f.codec = codec;
        add(c + "-plain", EncodeHeif(f));
        HeifFile odd = f;
        odd.width = 37;
        odd.height = 23;
        add(c + "-37x23", EncodeHeif(odd));
        HeifFile alpha = f;
        alpha.alpha = true;
        add(c + "-alpha", EncodeHeif(alpha));
        HeifFile ten = f;
        ten.bitDepth = 10;
        add(c + "-10bit", EncodeHeif(ten));
        HeifFile turned = f;
        turned.orientation = 6;
        add(c + "-turned-right", EncodeHeif(turned));
        HeifFile mirrored = f;
        mirrored.orientation = 2;
        add(c + "-mirrored", EncodeHeif(mirrored));
        HeifGrid grid;
        grid.codec = codec;
        // The four default tiles cover 128 by 128, so the grid crops 8 columns and 28 rows.
        grid.outputWidth = 120;
        grid.outputHeight = 100;
        add(c + "-grid-cropped", EncodeHeifGrid(grid));
        // Seven samples were added for this codec, the plain one first; another add above means
        // changing the 7. It is copied because add may move the elements of s.
        const Bytes plain = s[s.size() - 7].bytes;
        // Keeps the 8-byte header of iprp and one byte of its content.
        add(c + "-cut-in-boxes", Bytes(plain.begin(), plain.begin() + long(HeifBoxOffset(plain, "iprp") + 9)));
        // Drops half of the bytes from the start of mdat to the end of the file.
        add(c + "-cut-in-data", Bytes(plain.begin(), plain.end() - long(plain.size() - HeifBoxOffset(plain, "mdat")) / 2));
    }
    HeifFile twelve;
    twelve.bitDepth = 12;
    add("heic-12bit", EncodeHeif(twelve));
    return s;
}

} // namespace porumeka::samples
