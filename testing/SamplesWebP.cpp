/*
 * Builds WebP samples in memory with libwebp and its mux library. EncodeWebP fills an RGBA buffer
 * and encodes it, and goes through a mux only when Exif data or a colour profile has to be added.
 * WebPAnimation places already encoded stills as frames on a canvas. Both finish in Assemble,
 * which copies the result out and deletes the mux. WebPSamples names the variants and cuts or
 * alters some for the damaged cases, and a library failure ends the process.
 */
#include "testing/Samples.h"

#include <cstdio>
#include <cstdlib>

#include <webp/encode.h>
#include <webp/mux.h>

namespace porumeka::samples {

namespace {

[[noreturn]] void WebPFailure(const char* what)
{
    std::fprintf(stderr, "sample WebP encoder: %s\n", what);
    std::abort();
}

// The mux's result as bytes, the mux deleted.
Bytes Assemble(WebPMux* mux)
{
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK)
        WebPFailure("assembling");
    // The assembled memory belongs to the library, so it's copied before being cleared.
    Bytes b(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return b;
}

void SetExif(WebPMux* mux, const Bytes& exif)
{
    // Empty data adds no chunk, so callers needn't check first.
    if (exif.empty())
        return;
    const WebPData data = {exif.data(), exif.size()};
    // The final 1 has the mux copy the data, so the caller's bytes needn't outlive the call.
    if (WebPMuxSetChunk(mux, "EXIF", &data, 1) != WEBP_MUX_OK)
        WebPFailure("EXIF chunk");
}

} // namespace

Bytes EncodeWebP(const WebPFile& f)
{
    Bytes rgba(std::size_t(f.width) * std::size_t(f.height) * 4);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < 4; ++c) {
                std::uint8_t v = f.pixel ? f.pixel(x, y, c) : NoisyRamp(x, y, c);
                // The default picture gets its own alpha pattern instead of the ramp. A custom
                // pixel function decides alpha itself, unless f.alpha is off, which forces 255.
                if (!f.pixel && c == 3)
                    v = f.alpha ? std::uint8_t((x * 37 + y * 91) % 256) : 255;
                if (!f.alpha && c == 3)
                    v = 255;
                rgba[(std::size_t(y) * std::size_t(f.width) + std::size_t(x)) * 4 + std::size_t(c)] = v;
            }
    std::uint8_t* encoded = nullptr;
    const int stride = f.width * 4;
    // A size of 0 signals failure. The quality counts only for lossy files.
    const std::size_t size =
        f.lossless ? WebPEncodeLosslessRGBA(rgba.data(), f.width, f.height, stride, &encoded)
                   : WebPEncodeRGBA(rgba.data(), f.width, f.height, stride, float(f.quality), &encoded);
    if (size == 0)
        WebPFailure("encoding");
    Bytes b(encoded, encoded + size);
    WebPFree(encoded);
    // Without metadata the encoder's file is returned unchanged; a lossless one then has the
    // simple layout that WithWebPLosslessSize expects.
    if (f.exif.empty() && f.iccProfile.empty())
        return b;
    const WebPData still = {b.data(), b.size()};
    WebPMux* mux = WebPMuxCreate(&still, 1);
    if (!mux)
        WebPFailure("mux");
    SetExif(mux, f.exif);
    if (!f.iccProfile.empty()) {
        const WebPData icc = {f.iccProfile.data(), f.iccProfile.size()};
        if (WebPMuxSetChunk(mux, "ICCP", &icc, 1) != WEBP_MUX_OK)
            WebPFailure("ICCP chunk");
    }
    return Assemble(mux);
}

Bytes WithWebPLosslessSize(Bytes webp, int width, int height)
{
    // A simple lossless file: the VP8L chunk's data at 20, its signature
    // byte, then 14 bits of width - 1 and 14 of height - 1, little-endian.
    std::uint32_t v = std::uint32_t(webp[21]) | std::uint32_t(webp[22]) << 8 | std::uint32_t(webp[23]) << 16 |
                      std::uint32_t(webp[24]) << 24;
    // Replaces the low 28 bits and keeps the top four, the alpha hint and version. Sizes must be 1
    // to 16384, as one less is stored: 40 x 30 gives 39 | 29 << 14 = 475175. The picture data
    // isn't touched.
    v = (v & ~((1u << 28) - 1)) | std::uint32_t(width - 1) | std::uint32_t(height - 1) << 14;
    return Patched(std::move(webp), 21, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                         std::uint8_t(v >> 24)});
}

// Frames appear in the order given, each for 100 ms, and a loop count of 0 repeats them without
// end.
Bytes WebPAnimation(int width, int height, const std::vector<WebPFrame>& frames, const Bytes& exif)
{
    WebPMux* mux = WebPMuxNew();
    if (WebPMuxSetCanvasSize(mux, width, height) != WEBP_MUX_OK)
        WebPFailure("canvas");
    WebPMuxAnimParams params;
    params.bgcolor = 0xFF0000FF; // opaque blue, which readers ignore
    params.loop_count = 0;
    if (WebPMuxSetAnimationParams(mux, &params) != WEBP_MUX_OK)
        WebPFailure("animation");
    for (const WebPFrame& f : frames) {
        WebPMuxFrameInfo frame{};
        frame.bitstream = {f.still.data(), f.still.size()};
        // WebP stores offsets halved, so they should be even.
        frame.x_offset = f.x;
        frame.y_offset = f.y;
        frame.duration = 100;
        frame.id = WEBP_CHUNK_ANMF;
        // With no disposal and blending on, a frame is drawn over what earlier ones left, and
        // shows through where it's transparent.
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_BLEND;
        if (WebPMuxPushFrame(mux, &frame, 1) != WEBP_MUX_OK)
            WebPFailure("frame");
    }
    SetExif(mux, exif);
    return Assemble(mux);
}

std::vector<Sample> WebPSamples()
{
    std::vector<Sample> s;
    WebPFile lossy;
    s.push_back({"lossy", EncodeWebP(lossy)});
    WebPFile lossyAlpha = lossy;
    lossyAlpha.alpha = true;
    s.push_back({"lossy-alpha", EncodeWebP(lossyAlpha)});
    WebPFile lossless = lossy;
    lossless.lossless = true;
    s.push_back({"lossless", EncodeWebP(lossless)});
    WebPFile losslessAlpha = lossless;
    losslessAlpha.alpha = true;
    s.push_back({"lossless-alpha", EncodeWebP(losslessAlpha)});
    WebPFile one = lossy;
    one.width = one.height = 1;
    s.push_back({"lossy-1x1", EncodeWebP(one)});
    WebPFile large = lossy;
    large.width = 40;
    large.height = 30;
    const Bytes largeLossy = EncodeWebP(large);
    s.push_back({"lossy-40x30", largeLossy});
    WebPFile exif = lossless;
    exif.exif = OrientationTiff(6, false);
    s.push_back({"lossless-exif-6", EncodeWebP(exif)});
    // The same kind of data with the JPEG identifier in front, for readers that have to accept
    // both forms.
    exif.exif = WithExifIdentifier(OrientationTiff(3, true));
    s.push_back({"lossless-exif-3-identifier", EncodeWebP(exif)});
    WebPFile frame = losslessAlpha;
    frame.width = 6;
    frame.height = 4;
    // The 6x4 frame at (2, 4) ends at (8, 8), so it leaves part of the 12x10 canvas uncovered.
    s.push_back({"animated", WebPAnimation(12, 10, {{EncodeWebP(frame), 2, 4}, {EncodeWebP(lossy), 0, 0}})});

    // Damaged: cut inside the picture data and inside the header, bits
    // flipped in the data.
    s.push_back({"lossy-cut-in-data", Truncated(largeLossy, largeLossy.size() * 2 / 3)});
    // 12 bytes of RIFF header, 8 of chunk header and the first 4 of the picture's own header.
    s.push_back({"lossy-cut-in-header", Truncated(largeLossy, 24)});
    Bytes flipped = largeLossy;
    // No byte is spared as in the JPEG sample, because chunks are found by their lengths and not
    // by markers in the data.
    for (std::size_t i = flipped.size() / 2; i < flipped.size() / 2 + 8; ++i)
        flipped[i] = std::uint8_t(flipped[i] ^ 0x5A);
    s.push_back({"lossy-bits-flipped", flipped});
    const Bytes losslessFile = EncodeWebP(losslessAlpha);
    // Only the last 4 bytes go, so the headers stay whole and announce more data than there is.
    s.push_back({"lossless-cut-in-data", Truncated(losslessFile, losslessFile.size() - 4)});
    return s;
}

} // namespace porumeka::samples
