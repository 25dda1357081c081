#include "platform/formats/WebP.h"

#include "platform/formats/ExifOrientation.h"
#include "platform/formats/Png.h"
#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"

#include <algorithm>
#include <cstring>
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

// The ICC profile of the file's ICCP chunk, empty without one.
std::vector<std::uint8_t> ProfileOfIccpChunk(WebPDemuxer* demux)
{
    TChunk iccp;
    if (!WebPDemuxGetChunk(demux, "ICCP", 1, &iccp.It) || !iccp.It.chunk.bytes)
        return {};
    return std::vector<std::uint8_t>(iccp.It.chunk.bytes, iccp.It.chunk.bytes + iccp.It.chunk.size);
}

// Pixels decoded beyond a part on each side of a lossy picture: libwebp's
// chroma upsampling takes the edge of a crop for the picture's edge, which
// changes the crop's outermost pixel on each side.
constexpr int kUpsamplingMargin = 2;

TRect Intersection(const TRect& a, const TRect& b)
{
    const TRect r = Rect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                         std::min(a.Bottom, b.Bottom));
    return r.Empty() ? TRect() : r;
}

// Where the frame's pixels go: rows `Stride` apart from `Pixels`, blue,
// green, red, and alpha when `Alpha`.
struct TOutput {
    std::uint8_t* Pixels;
    std::size_t Stride;
    bool Alpha;
};

// Decodes `region` of the frame (in the frame's pixels: the whole frame, or
// a crop with even left and top edges for a lossy one) into `out`.
void DecodeFrame(const std::uint8_t* bytes, std::size_t size, const TRect& region, int frameWidth, int frameHeight,
                 const TOutput& out)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        Fail(VP8_STATUS_INVALID_PARAM);
    if (!(region == Rect(0, 0, frameWidth, frameHeight))) {
        config.options.use_cropping = 1;
        config.options.crop_left = region.Left;
        config.options.crop_top = region.Top;
        config.options.crop_width = region.Width();
        config.options.crop_height = region.Height();
    }
    WebPDecBuffer& buffer = config.output;
    buffer.colorspace = out.Alpha ? MODE_BGRA : MODE_BGR;
    buffer.is_external_memory = 1;
    buffer.u.RGBA.rgba = out.Pixels;
    buffer.u.RGBA.stride = int(out.Stride);
    buffer.u.RGBA.size =
        out.Stride * std::size_t(region.Height() - 1) + std::size_t(region.Width()) * (out.Alpha ? 4 : 3);
    const VP8StatusCode status = WebPDecode(bytes, size, &config);
    if (status != VP8_STATUS_OK)
        Fail(status);
}

// Whether `rows` are evenly spaced `stride` bytes apart, rising, room for
// `rowBytes` each: one block libwebp can write.
bool OneBlock(const std::vector<std::uint8_t*>& rows, std::size_t rowBytes, std::size_t& stride)
{
    if (rows.size() < 2) {
        stride = rowBytes;
        return !rows.empty();
    }
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(rows[0]);
    const std::uintptr_t second = reinterpret_cast<std::uintptr_t>(rows[1]);
    if (second < first + rowBytes)
        return false;
    stride = std::size_t(second - first);
    for (std::size_t i = 2; i < rows.size(); ++i)
        if (reinterpret_cast<std::uintptr_t>(rows[i]) != first + i * stride)
            return false;
    return true;
}

} // namespace

TWebPReader::TWebPReader(const std::string& fileName) : TWebPReader(ReadWholeFile(fileName)) {}

TWebPReader::TWebPReader(std::vector<std::uint8_t> bytes)
    : bytes_(std::move(bytes)), data_(bytes_.data()), size_(bytes_.size())
{
    Open();
}

TWebPReader::TWebPReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size)
{
    Open();
}

void TWebPReader::Open()
{
    WebPBitstreamFeatures features;
    const VP8StatusCode headerStatus = WebPGetFeatures(data_, size_, &features);
    if (headerStatus != VP8_STATUS_OK)
        Fail(headerStatus);
    // The bound on a part's picture here; the whole picture's limit where
    // the whole is read.
    CheckPartPictureSize(std::uint64_t(features.width), std::uint64_t(features.height));

    const WebPData whole = {data_, size_};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, TDemuxDeleter> demux(WebPDemuxPartial(&whole, &state));
    if (!demux || state != WEBP_DEMUX_DONE)
        Fail(!demux || state == WEBP_DEMUX_PARSE_ERROR ? VP8_STATUS_BITSTREAM_ERROR : VP8_STATUS_NOT_ENOUGH_DATA);
    width_ = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    height_ = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    CheckPartPictureSize(std::uint64_t(width_), std::uint64_t(height_));
    TFrame frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame.It) || !frame.It.complete || frame.It.width <= 0 ||
        frame.It.height <= 0 || frame.It.x_offset < 0 || frame.It.y_offset < 0 ||
        frame.It.x_offset + frame.It.width > width_ || frame.It.y_offset + frame.It.height > height_)
        Fail(VP8_STATUS_BITSTREAM_ERROR);
    frame_ = Rect(frame.It.x_offset, frame.It.y_offset, frame.It.x_offset + frame.It.width,
                  frame.It.y_offset + frame.It.height);
    orientation_ = OrientationOfExifChunk(demux.get());
    profile_ = ProfileOfIccpChunk(demux.get());

    // The frame's bytes lie in the file's; the demuxer may go.
    frameBytes_ = frame.It.fragment.bytes;
    frameSize_ = frame.It.fragment.size;
    WebPBitstreamFeatures frameFeatures;
    const VP8StatusCode frameStatus = WebPGetFeatures(frameBytes_, frameSize_, &frameFeatures);
    if (frameStatus != VP8_STATUS_OK)
        Fail(frameStatus);
    if (frameFeatures.width != frame.It.width || frameFeatures.height != frame.It.height)
        Fail(VP8_STATUS_BITSTREAM_ERROR);
    // A lossless frame says in its header whether it uses alpha; one that
    // says not is taken as opaque, as libwebp's own tools take it.
    alpha_ = frameFeatures.has_alpha != 0;
    lossless_ = frameFeatures.format == 2;
}

void TWebPReader::ReadRows(TRowSink& sink, const TPartRequest& request)
{
    if (!request)
        CheckPictureSize(std::uint64_t(width_), std::uint64_t(height_));
    const TRect canvas = Rect(0, 0, width_, height_);
    const TRect part = PartOf(request, width_, height_);
    const int frameWidth = frame_.Width(), frameHeight = frame_.Height();

    TRowLayout layout;
    layout.Width = width_;
    layout.Height = height_;
    layout.Part = part;
    layout.IccProfile = profile_;

    // A frame without alpha over the whole canvas, read whole, is decoded
    // straight into the sink's rows when they form one block.
    if (!alpha_ && frame_ == canvas && part == canvas) {
        layout.MaxRows = height_;
        sink.Start(layout);
        std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height_));
        for (int y = 0; y < height_; ++y)
            rows[std::size_t(y)] = sink.RowBuffer(y);
        std::size_t stride = 0;
        const std::size_t rowBytes = std::size_t(width_) * 3;
        if (OneBlock(rows, rowBytes, stride)) {
            DecodeFrame(frameBytes_, frameSize_, canvas, frameWidth, frameHeight, {rows[0], stride, false});
        } else {
            std::vector<std::uint8_t> pixels(rowBytes * std::size_t(height_));
            DecodeFrame(frameBytes_, frameSize_, canvas, frameWidth, frameHeight, {pixels.data(), rowBytes, false});
            for (std::size_t y = 0; y < rows.size(); ++y)
                std::memcpy(rows[y], pixels.data() + y * rowBytes, rowBytes);
        }
        sink.PutRows(0, height_, rows.data());
        sink.Finish();
        return;
    }

    // The frame's pixels the part shows, in the frame's own pixels, and the
    // region libwebp decodes around them. A part that shows none of the
    // frame still has the frame's first pixels decoded, so that a frame
    // that can't be decoded fails with a part as without.
    const TRect shown = Intersection(part, frame_);
    TRect region = Rect(0, 0, std::min(2, frameWidth), std::min(2, frameHeight));
    if (!shown.Empty()) {
        const int margin = lossless_ ? 0 : kUpsamplingMargin;
        region = Rect(shown.Left - frame_.Left - margin, shown.Top - frame_.Top - margin,
                      shown.Right - frame_.Left + margin, shown.Bottom - frame_.Top + margin);
        region = Intersection(region, Rect(0, 0, frameWidth, frameHeight));
    }
    // libwebp's cropping stops decoding after the crop's last row. Lossless
    // data, and a lossy frame's alpha, which is coded losslessly, fail
    // where they are damaged: such frames are decoded down to their last
    // row, so that the part fails as the whole decode does (libwebp holds
    // all of a lossless frame's pixels whatever the crop). Lossy colour
    // data fails only where a partition ends early; the part is read
    // without the rows below it. libwebp starts a lossy crop on an even
    // pixel whatever it is asked; and one that starts below the top row
    // takes a lossy frame's alpha from the wrong rows (libwebp 1.2), so a
    // lossy frame with alpha is decoded from its top row.
    if (lossless_ || alpha_)
        region.Bottom = frameHeight;
    if (!lossless_) {
        region.Left &= ~1;
        region.Top = alpha_ ? 0 : region.Top & ~1;
    }
    const std::size_t pixelBytes = alpha_ ? 4 : 3;
    const std::size_t rowBytes = std::size_t(region.Width()) * pixelBytes;
    if (std::uint64_t(rowBytes) * std::uint64_t(region.Height()) > kMaxReaderBufferBytes)
        throw EOutOfMemory();
    // Left unset: a decode that succeeds has written every byte of it.
    const std::size_t bufferBytes = rowBytes * std::size_t(region.Height());
    const std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[bufferBytes]);
    if (!pixels)
        throw EOutOfMemory();
    DecodeFrame(frameBytes_, frameSize_, region, frameWidth, frameHeight, {pixels.get(), rowBytes, alpha_});

    // The part's rows: white where the frame doesn't reach, the frame's
    // pixels (composited over white where they have alpha) where it does.
    constexpr int kRowsAtOnce = 16;
    layout.MaxRows = kRowsAtOnce;
    sink.Start(layout);
    const std::size_t partBytes = std::size_t(part.Width()) * 3;
    std::uint8_t* rows[kRowsAtOnce];
    for (int first = part.Top; first < part.Bottom; first += kRowsAtOnce) {
        const int count = std::min(kRowsAtOnce, part.Bottom - first);
        for (int i = 0; i < count; ++i) {
            const int y = first + i;
            std::uint8_t* row = rows[i] = sink.RowBuffer(y);
            if (!(shown.Left == part.Left && shown.Right == part.Right) || y < shown.Top || y >= shown.Bottom)
                std::memset(row, 255, partBytes);
            if (y < shown.Top || y >= shown.Bottom)
                continue;
            const std::uint8_t* from = pixels.get() + std::size_t(y - frame_.Top - region.Top) * rowBytes +
                                       std::size_t(shown.Left - frame_.Left - region.Left) * pixelBytes;
            std::uint8_t* to = row + std::size_t(shown.Left - part.Left) * 3;
            if (alpha_)
                CompositeOverWhite(from, to, std::size_t(shown.Width()));
            else
                std::memcpy(to, from, std::size_t(shown.Width()) * 3);
        }
        sink.PutRows(first, count, rows);
    }
    sink.Finish();
}

TStoredPicture ReadWebP(const std::uint8_t* data, std::size_t size)
{
    TWebPReader reader(data, size);
    return ReadStoredPicture(reader);
}

} // namespace porumeka
