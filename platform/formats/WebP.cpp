#include "platform/formats/WebP.h"

#include "platform/system/Exception.h"
#include "platform/formats/ExifOrientation.h"
#include "platform/system/FileIO.h"
#include "platform/formats/Png.h"

#include <memory>
#include <new>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

namespace porumeka {

namespace {

// libwebp's status codes by the names its own tools print.
[[noreturn]] void Fail(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: throw EOutOfMemory();
    case VP8_STATUS_INVALID_PARAM: throw EWebP("INVALID_PARAM");
    case VP8_STATUS_UNSUPPORTED_FEATURE: throw EWebP("UNSUPPORTED_FEATURE");
    case VP8_STATUS_SUSPENDED: throw EWebP("SUSPENDED");
    case VP8_STATUS_USER_ABORT: throw EWebP("USER_ABORT");
    case VP8_STATUS_NOT_ENOUGH_DATA: throw EWebP("NOT_ENOUGH_DATA");
    default: throw EWebP("BITSTREAM_ERROR");
    }
}

struct TDemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The frame iterator, released on every path.
struct TFrame {
    WebPIterator It{};
    ~TFrame() { WebPDemuxReleaseIterator(&It); }
};

struct TChunk {
    WebPChunkIterator It{};
    ~TChunk() { WebPDemuxReleaseChunkIterator(&It); }
};

TOrientation OrientationOfExifChunk(WebPDemuxer* demux)
{
    TChunk exif;
    if (!WebPDemuxGetChunk(demux, "EXIF", 1, &exif.It))
        return TOrientation::Upright;
    const std::uint8_t* data = exif.It.chunk.bytes;
    const std::size_t size = exif.It.chunk.size;
    // The chunk holds the TIFF block; some writers put the JPEG marker's
    // "Exif\0\0" in front of it.
    return OrientationOf(HasExifIdentifier(data, size) ? ExifOrientationOfApp1(data, size)
                                                       : ExifOrientationOfTiff(data, size));
}

} // namespace

// The ICC profile of the file's ICCP chunk, empty without one.
std::vector<std::uint8_t> ProfileOfIccpChunk(WebPDemuxer* demux)
{
    TChunk iccp;
    if (!WebPDemuxGetChunk(demux, "ICCP", 1, &iccp.It) || !iccp.It.chunk.bytes)
        return {};
    return std::vector<std::uint8_t>(iccp.It.chunk.bytes, iccp.It.chunk.bytes + iccp.It.chunk.size);
}

TStoredPicture ReadWebP(const std::uint8_t* data, std::size_t size)
{
    WebPBitstreamFeatures features;
    const VP8StatusCode headerStatus = WebPGetFeatures(data, size, &features);
    if (headerStatus != VP8_STATUS_OK)
        Fail(headerStatus);
    CheckPictureSize(std::uint64_t(features.width), std::uint64_t(features.height));

    const WebPData whole = {data, size};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, TDemuxDeleter> demux(WebPDemuxPartial(&whole, &state));
    if (!demux || state != WEBP_DEMUX_DONE)
        Fail(!demux || state == WEBP_DEMUX_PARSE_ERROR ? VP8_STATUS_BITSTREAM_ERROR : VP8_STATUS_NOT_ENOUGH_DATA);
    const int width = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const int height = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    CheckPictureSize(std::uint64_t(width), std::uint64_t(height));
    TFrame frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame.It) || !frame.It.complete || frame.It.width <= 0 ||
        frame.It.height <= 0 || frame.It.x_offset < 0 || frame.It.y_offset < 0 ||
        frame.It.x_offset + frame.It.width > width || frame.It.y_offset + frame.It.height > height)
        Fail(VP8_STATUS_BITSTREAM_ERROR);

    TStoredPicture picture;
    picture.Pixels = TBitmap(width, height, TPixelFormat::pf24bit);
    picture.Orientation = OrientationOfExifChunk(demux.get());
    picture.IccProfile = ProfileOfIccpChunk(demux.get());

    const std::uint8_t* bytes = frame.It.fragment.bytes;
    const std::size_t byteCount = frame.It.fragment.size;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        Fail(VP8_STATUS_INVALID_PARAM);
    const VP8StatusCode frameStatus = WebPGetFeatures(bytes, byteCount, &config.input);
    if (frameStatus != VP8_STATUS_OK)
        Fail(frameStatus);
    if (config.input.width != frame.It.width || config.input.height != frame.It.height)
        Fail(VP8_STATUS_BITSTREAM_ERROR);
    WebPDecBuffer& out = config.output;
    out.is_external_memory = 1;

    // A frame without alpha over the whole canvas is decoded straight into
    // the bitmap's rows; any other frame into blue, green, red and alpha,
    // then composited over the white canvas. A lossless frame says in its
    // header whether it uses alpha; one that says not is taken as opaque,
    // as libwebp's own tools take it.
    if (!config.input.has_alpha && frame.It.width == width && frame.It.height == height) {
        out.colorspace = MODE_BGR;
        out.u.RGBA.rgba = picture.Pixels.Bits();
        out.u.RGBA.stride = int(picture.Pixels.RowBytes());
        out.u.RGBA.size = picture.Pixels.RowBytes() * std::size_t(height);
        const VP8StatusCode status = WebPDecode(bytes, byteCount, &config);
        if (status != VP8_STATUS_OK)
            Fail(status);
        return picture;
    }

    const std::size_t rowBytes = std::size_t(frame.It.width) * 4;
    if (std::uint64_t(rowBytes) * std::uint64_t(frame.It.height) > kMaxReaderBufferBytes)
        throw EOutOfMemory();
    // Left unset: a decode that succeeds has written every byte of it.
    const std::size_t bufferBytes = rowBytes * std::size_t(frame.It.height);
    const std::unique_ptr<std::uint8_t[]> bgra(new (std::nothrow) std::uint8_t[bufferBytes]);
    if (!bgra)
        throw EOutOfMemory();
    out.colorspace = MODE_BGRA;
    out.u.RGBA.rgba = bgra.get();
    out.u.RGBA.stride = int(rowBytes);
    out.u.RGBA.size = bufferBytes;
    const VP8StatusCode status = WebPDecode(bytes, byteCount, &config);
    if (status != VP8_STATUS_OK)
        Fail(status);
    if (frame.It.width != width || frame.It.height != height)
        picture.Pixels.Fill24(255, 255, 255);
    for (int y = 0; y < frame.It.height; ++y)
        CompositeOverWhite(bgra.get() + std::size_t(y) * rowBytes,
                           picture.Pixels.ScanLine(frame.It.y_offset + y) + std::size_t(frame.It.x_offset) * 3,
                           std::size_t(frame.It.width));
    return picture;
}

TStoredPicture LoadWebPFile(const std::string& fileName)
{
    const std::vector<std::uint8_t> bytes = ReadWholeFile(fileName);
    return ReadWebP(bytes.data(), bytes.size());
}

} // namespace porumeka
