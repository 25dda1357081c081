// The WebP reader, over libwebp and its demuxer. All libwebp use lives in
// WebP.cpp.
#pragma once

#include "platform/formats/PictureReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace porumeka {

// Hands over a WebP file's canvas as 24-bit rows: lossy, lossless, with
// alpha, and the first frame of an animation placed on its canvas. Pixels
// with alpha, and the canvas the first frame leaves uncovered, are
// composited over white. The orientation is that of the file's EXIF chunk,
// if any. Throws EWebP with the reason as libwebp names its status
// (BITSTREAM_ERROR, NOT_ENOUGH_DATA, UNSUPPORTED_FEATURE, ...) and
// EOutOfMemory past the picture limit or when libwebp runs out of memory;
// never reads outside the file.
//
// A file cut short is refused whole, as libwebp's own tools refuse it:
// its container says every chunk's size up front, so the demuxer finds the
// cut before any pixel is decoded, and the EXIF chunk that says how the
// picture is turned comes after the image data, so what a cut file still
// has could not be shown the way it is meant.
//
// With a part, libwebp decodes only the rectangle around it that its
// cropping needs (even edges, and for lossy pictures two pixels more on
// each side, where its chroma upsampling treats the crop's edge as the
// picture's); the part's pixels are the whole decode's. libwebp's cropping
// stops decoding after the crop's last row: a lossless picture, and a lossy
// one with alpha, are decoded down to their last row, so that they fail
// with a part as without; a lossy picture without alpha stops after the
// part, and of its data below the part, a partition that ends early,
// which fails the whole decode, is not seen. Nothing else in lossy colour
// data fails a decode.
class TWebPReader final : public TPictureReader {
public:
    // Reads the file whole (EFOpenError) and finds the first frame and the
    // EXIF chunk (EWebP).
    explicit TWebPReader(const std::string& fileName);
    explicit TWebPReader(std::vector<std::uint8_t> bytes);
    // A file held in memory, which must outlast the reader.
    TWebPReader(const std::uint8_t* data, std::size_t size);

    TOrientation Orientation() const override { return orientation_; }
    TPictureSize Size() override { return {width_, height_}; }
    void ReadRows(TRowSink& sink, const TPartRequest& request) override;

private:
    void Open();

    std::vector<std::uint8_t> bytes_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    int width_ = 0; // the canvas
    int height_ = 0;
    TRect frame_; // where the first frame lies on the canvas
    const std::uint8_t* frameBytes_ = nullptr;
    std::size_t frameSize_ = 0;
    bool alpha_ = false;
    bool lossless_ = false;
    TOrientation orientation_ = TOrientation::Upright;
};

// The reader's picture from memory, in a 24-bit bitmap.
TStoredPicture ReadWebP(const std::uint8_t* data, std::size_t size);

} // namespace porumeka
