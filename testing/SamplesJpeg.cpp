/*
 * Builds JPEG samples in memory with libjpeg, then makes damaged ones from the results. EncodeJpeg
 * turns a JpegFile description into bytes through an Encoder, which owns the compressor and its
 * output buffer for one call. JpegSamples varies a few base descriptions, encodes each variant and
 * cuts or alters finished files for the damaged cases. JpegMarkerOffset walks the header segments
 * to find where to cut or patch, while JpegScanCount goes on through the scan data. An encoder
 * error ends the process, so callers get no error value to check.
 */
#include "testing/Samples.h"

#include <algorithm>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace porumeka::samples {

// The identifier goes in front because a JPEG APP1 segment needs it; the PNG samples pass the bare
// TIFF data instead.
Bytes ExifOrientation(int orientation)
{
    return WithExifIdentifier(OrientationTiff(orientation, false));
}

namespace {

// The files are fixed, so an encoder error is a fault in the caller.
[[noreturn]] void AbortOnEncoderError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::fprintf(stderr, "sample encoder: %s\n", text);
    // libjpeg doesn't expect error_exit to return, so the process has to stop here.
    std::abort();
}

// A gray progression of exactly `count` scans: the DC scan, then the 63 AC
// coefficients in bands of one, sent in successive-approximation steps
// spread as evenly as the count allows.
std::vector<jpeg_scan_info> GrayProgression(int count)
{
    std::vector<jpeg_scan_info> scans;
    scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    const int acScans = count - 1;
    for (int k = 1; k <= 63; ++k) {
        // The remainder goes to the lowest coefficients. For a count of 130, 129 AC scans remain:
        // 129 / 63 gives 2 steps each and 129 % 63 = 3 gives k = 1 to 3 a third, so 9 + 120 + 1 DC
        // = 130. Below a count of 64 the highest coefficients get no scan.
        const int steps = acScans / 63 + (k <= acScans % 63 ? 1 : 0);
        // Each step sends one bit more: three steps have high and low bit positions (0, 2), (2,
        // 1), (1, 0). A first pass is marked by a high of 0, and a refinement must start where the
        // last pass stopped.
        for (int s = steps - 1; s >= 0; --s)
            scans.push_back({1, {0, 0, 0, 0}, k, k, s == steps - 1 ? 0 : s + 1, s});
    }
    return scans;
}

// Holds the libjpeg state and the output buffer, freeing both on scope exit. It must stay where it
// was built: cinfo points at err, and jpeg_mem_dest is given the addresses of buffer and size.
struct Encoder {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Encoder()
    {
        // The error manager has to be in place before jpeg_create_compress, which can itself
        // report an error.
        cinfo.err = jpeg_std_error(&err);
        err.error_exit = AbortOnEncoderError;
        jpeg_create_compress(&cinfo);
    }
    ~Encoder()
    {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

} // namespace

Bytes EncodeJpeg(const JpegFile& f)
{
    Encoder e;
    j_compress_ptr cinfo = &e.cinfo;
    jpeg_mem_dest(cinfo, &e.buffer, &e.size);
    cinfo->image_width = JDIMENSION(f.width);
    cinfo->image_height = JDIMENSION(f.height);
    cinfo->input_components = f.components;
    cinfo->in_color_space = J_COLOR_SPACE(f.input);
    // The defaults depend on the input colour space set above, and they overwrite later settings,
    // so changes to single fields must follow.
    jpeg_set_defaults(cinfo);
    if (f.stored != kJcsUnknown)
        jpeg_set_colorspace(cinfo, J_COLOR_SPACE(f.stored));
    // jpeg_set_colorspace chooses both marker flags for the stored colour space, so this comes
    // after it. The && can only drop a marker, never add one libjpeg wouldn't write.
    cinfo->write_Adobe_marker = cinfo->write_Adobe_marker && f.adobeMarker;
    cinfo->write_JFIF_header = cinfo->write_JFIF_header && f.jfifMarker;
    jpeg_set_quality(cinfo, f.quality, TRUE);
    // Components not listed keep libjpeg's factors. For YCbCr those are 2x2, 1x1, 1x1, so {{1, 1}}
    // alone gives 4:4:4 and {{2, 1}} gives 4:2:2.
    for (std::size_t i = 0; i < f.sampling.size() && int(i) < cinfo->num_components; ++i) {
        cinfo->comp_info[i].h_samp_factor = f.sampling[i].first;
        cinfo->comp_info[i].v_samp_factor = f.sampling[i].second;
    }
    cinfo->arith_code = f.arithmetic ? TRUE : FALSE;
    cinfo->optimize_coding = f.optimize ? TRUE : FALSE;
    cinfo->restart_in_rows = f.restartRows;
    // Declared outside the branch because cinfo keeps a pointer to the scan script until the file
    // is finished.
    std::vector<jpeg_scan_info> scans;
    if (f.grayScans > 0) {
        scans = GrayProgression(f.grayScans);
        cinfo->scan_info = scans.data();
        cinfo->num_scans = int(scans.size());
    } else if (f.progressive) {
        jpeg_simple_progression(cinfo);
    }
    jpeg_start_compress(cinfo, TRUE);
    // Extra markers have to be written after jpeg_start_compress and before the first row.
    for (const auto& marker : f.markers)
        jpeg_write_marker(cinfo, marker.first, marker.second.data(), unsigned(marker.second.size()));
    const std::size_t rowSize = std::size_t(f.width) * std::size_t(f.components);
    // Given rows must fill the picture exactly, since the loop below points libjpeg straight into
    // them.
    if (!f.rows.empty() && f.rows.size() != rowSize * std::size_t(f.height)) {
        std::fprintf(stderr, "sample encoder: %zu bytes of rows for %d x %d x %d\n", f.rows.size(), f.width,
                     f.height, f.components);
        std::abort();
    }
    std::vector<JSAMPLE> row(rowSize);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row.
    while (cinfo->next_scanline < cinfo->image_height) {
        const int y = int(cinfo->next_scanline);
        JSAMPROW rows[1] = {row.data()};
        if (!f.rows.empty()) {
            rows[0] = const_cast<JSAMPROW>(f.rows.data() + std::size_t(y) * rowSize);
        } else {
            for (int x = 0; x < f.width; ++x)
                for (int c = 0; c < f.components; ++c)
                    row[std::size_t(x) * std::size_t(f.components) + std::size_t(c)] =
                        f.pixel ? f.pixel(x, y, c) : NoisyRamp(x, y, c);
        }
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);
    // buffer and size are valid only after jpeg_finish_compress has flushed the output; the copy
    // is taken before the Encoder frees it.
    return Bytes(e.buffer, e.buffer + e.size);
}

// Returns the offset of the marker's 0xFF byte, or the file's size if the headers end without it.
// Asking for 0xDA finds the first scan header, as the code is compared before the stop at the
// scan.
std::size_t JpegMarkerOffset(const Bytes& jpeg, std::uint8_t code)
{
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != code) {
        if (jpeg[at + 1] == 0xDA) // the scan's data follows: no more headers
            return jpeg.size();
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // leads to 20.
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return at + 4 <= jpeg.size() ? at : jpeg.size();
}

std::size_t JpegScanCount(const Bytes& jpeg)
{
    // Marker segments are stepped over by their length; between them, in
    // the entropy-coded data, 0xFF is followed by a stuffed 0x00, a fill
    // byte or a restart marker.
    std::size_t scans = 0;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        const std::uint8_t code = jpeg[at + 1];
        if (jpeg[at] != 0xFF || code == 0x00 || code == 0xFF || (code >= 0xD0 && code <= 0xD7)) {
            ++at;
            continue;
        }
        // Stopping here keeps bytes after the image from being counted.
        if (code == 0xD9) // end of image
            break;
        if (code == 0xDA)
            ++scans;
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return scans;
}

Bytes WithJpegFrameSize(Bytes jpeg, int width, int height)
{
    // A frame header of another kind yields jpeg.size(), so the minimum is the one present.
    std::size_t sof = jpeg.size();
    const std::uint8_t frameHeaders[] = {0xC0, 0xC1, 0xC2, 0xC9, 0xCA};
    for (const std::uint8_t code : frameHeaders)
        sof = std::min(sof, JpegMarkerOffset(jpeg, code));
    if (sof + 9 > jpeg.size())
        throw std::runtime_error("no frame header");
    // Behind the marker, length and precision byte come height, then width, both big-endian: 300
    // is written as 0x01, 0x2C. Only the low 16 bits are kept, and the scan data stays as it was.
    jpeg[sof + 5] = std::uint8_t(height >> 8);
    jpeg[sof + 6] = std::uint8_t(height);
    jpeg[sof + 7] = std::uint8_t(width >> 8);
    jpeg[sof + 8] = std::uint8_t(width);
    return jpeg;
}

namespace {

JpegFile Colour(std::vector<std::pair<int, int>> sampling = {})
{
    JpegFile f;
    f.sampling = std::move(sampling);
    return f;
}

// Colour space and component count change together, because libjpeg raises an error when they
// disagree.
JpegFile GrayFile()
{
    JpegFile f;
    f.input = kJcsGray;
    f.components = 1;
    return f;
}

JpegFile FourComponents(int stored, bool adobe)
{
    JpegFile f;
    f.input = kJcsCmyk;
    f.components = 4;
    f.stored = stored;
    f.adobeMarker = adobe;
    return f;
}

} // namespace

std::vector<Sample> JpegSamples()
{
    std::vector<Sample> s;
    s.push_back({"ycc-420", EncodeJpeg(Colour())});
    s.push_back({"ycc-444", EncodeJpeg(Colour({{1, 1}}))});
    s.push_back({"ycc-422", EncodeJpeg(Colour({{2, 1}}))});
    s.push_back({"ycc-440", EncodeJpeg(Colour({{1, 2}}))});
    s.push_back({"ycc-411", EncodeJpeg(Colour({{4, 1}}))});
    // 6 + 1 + 2 = 9 blocks per MCU, within the 10 that JPEG allows.
    s.push_back({"ycc-odd-sampling", EncodeJpeg(Colour({{3, 2}, {1, 1}, {1, 2}}))});
    JpegFile tiny = Colour();
    tiny.width = tiny.height = 1;
    s.push_back({"ycc-1x1", EncodeJpeg(tiny)});
    JpegFile odd = Colour();
    odd.width = 17;
    odd.height = 9;
    s.push_back({"ycc-17x9", EncodeJpeg(odd)});
    JpegFile rgb = Colour();
    rgb.stored = kJcsRgb;
    s.push_back({"rgb-stored", EncodeJpeg(rgb)});
    s.push_back({"gray", EncodeJpeg(GrayFile())});

    JpegFile progressive = Colour();
    progressive.progressive = true;
    s.push_back({"ycc-progressive", EncodeJpeg(progressive)});
    JpegFile grayProgressive = GrayFile();
    grayProgressive.progressive = true;
    s.push_back({"gray-progressive", EncodeJpeg(grayProgressive)});
    JpegFile manyScans = GrayFile();
    // One 8x8 block keeps the file small despite its 130 scans.
    manyScans.width = manyScans.height = 8;
    manyScans.grayScans = 130;
    s.push_back({"gray-130-scans", EncodeJpeg(manyScans)});

    JpegFile arithmetic = Colour();
    arithmetic.arithmetic = true;
    s.push_back({"ycc-arithmetic", EncodeJpeg(arithmetic)});
    JpegFile arithmeticProgressive = progressive;
    arithmeticProgressive.arithmetic = true;
    s.push_back({"ycc-arithmetic-progressive", EncodeJpeg(arithmeticProgressive)});
    JpegFile restarts = Colour();
    restarts.restartRows = 1;
    s.push_back({"ycc-restart-every-row", EncodeJpeg(restarts)});
    JpegFile optimized = Colour();
    optimized.optimize = true;
    optimized.quality = 100;
    s.push_back({"ycc-optimized-q100", EncodeJpeg(optimized)});
    JpegFile low = GrayFile();
    low.quality = 1;
    s.push_back({"gray-q1", EncodeJpeg(low)});

    s.push_back({"cmyk-adobe", EncodeJpeg(FourComponents(kJcsCmyk, true))});
    s.push_back({"cmyk-plain", EncodeJpeg(FourComponents(kJcsCmyk, false))});
    s.push_back({"ycck-adobe", EncodeJpeg(FourComponents(kJcsYcck, true))});
    JpegFile cmykProgressive = FourComponents(kJcsCmyk, true);
    cmykProgressive.progressive = true;
    s.push_back({"cmyk-progressive", EncodeJpeg(cmykProgressive)});
    JpegFile two;
    two.input = kJcsUnknown;
    two.components = 2;
    s.push_back({"two-components", EncodeJpeg(two)});

    JpegFile markers = Colour();
    // Without the JFIF header the Exif segment directly follows the start of the image.
    markers.jfifMarker = false;
    markers.markers = {{JPEG_APP0 + 1, ExifOrientation(6)},
                       {JPEG_APP0 + 2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1}},
                       {JPEG_COM, Bytes{'p', 'o', 'r', 'u', 'm', 'e', 'k', 'a'}}};
    s.push_back({"ycc-exif-icc-comment", EncodeJpeg(markers)});

    // Damaged: cut inside the entropy-coded data and in the headers, bits
    // flipped in the data, a restart marker out of its order.
    const Bytes baseline = EncodeJpeg(Colour());
    s.push_back({"ycc-cut-in-data", Truncated(baseline, baseline.size() * 2 / 3)});
    // 9 bytes into the Huffman table segment: marker, length, table id and 4 of the 16 code
    // counts.
    s.push_back({"ycc-cut-in-headers", Truncated(baseline, JpegMarkerOffset(baseline, 0xC4) + 9)});
    const Bytes prog = EncodeJpeg(progressive);
    s.push_back({"ycc-progressive-cut", Truncated(prog, prog.size() / 2)});
    Bytes flipped = baseline;
    // Bytes that are 0xFF or zero, or that follow 0xFF, are left alone, so existing markers and
    // stuffed zeros survive.
    for (std::size_t i = flipped.size() * 3 / 4; i < flipped.size() * 3 / 4 + 8; ++i)
        if (flipped[i] != 0xFF && flipped[i - 1] != 0xFF && flipped[i] != 0x00)
            flipped[i] = std::uint8_t(flipped[i] ^ 0x24);
    s.push_back({"ycc-bits-flipped", flipped});
    const Bytes restartFile = EncodeJpeg(restarts);
    Bytes wrongRestart = restartFile;
    // Changes the first restart marker in the second half by three places: 0xD6 becomes 0xD0 + (6
    // + 3) % 8 = 0xD1.
    for (std::size_t i = wrongRestart.size() / 2; i + 1 < wrongRestart.size(); ++i)
        if (wrongRestart[i] == 0xFF && wrongRestart[i + 1] >= 0xD0 && wrongRestart[i + 1] <= 0xD7) {
            wrongRestart[i + 1] = std::uint8_t(0xD0 + (wrongRestart[i + 1] - 0xD0 + 3) % 8);
            break;
        }
    s.push_back({"ycc-restart-out-of-order", wrongRestart});
    return s;
}

} // namespace porumeka::samples
