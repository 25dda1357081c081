// The PNG reader, over libpng. All libpng use lives in Png.cpp.
#pragma once

#include "platform/formats/PictureReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace porumeka {

// The memory a reader may take for a buffer of its own beside the picture
// (a row of libpng's output, a WebP part's pixels before they are
// composited). Past it the read fails with EOutOfMemory.
constexpr std::uint64_t kMaxReaderBufferBytes = std::uint64_t(1) << 30;

// Hands over a PNG file's rows as 24-bit rows, one at a time as libpng
// decodes them: every colour type and bit depth, interlaced or not.
// Palette, gray and 16-bit samples become 8-bit blue, green and red (16-bit
// samples rounded to the nearest 8-bit level); pixels with alpha (an alpha
// channel or a tRNS chunk) are composited over white. The orientation is
// that of an eXIf chunk before the image data, if any.
//
// A file whose image data is cut short (the file ends inside it, or the
// IDAT chunks or their compressed stream end before the last row) shows the
// rows it has and the rest white, pixel by pixel for an interlaced picture:
// what the passes read reached. Every other error libpng reports, a file
// that ends before its image data and damaged data included, throws EPNG
// with libpng's text; EOutOfMemory past the picture limit. Never reads
// outside the file.
//
// With a part, every row is still decoded to the end of the image data,
// so that damage anywhere fails alike, but only the part's pixels are
// kept: exactly the part is handed over, in one band for an interlaced
// picture, whose rows are final only after the last pass.
class TPngReader final : public TPictureReader {
public:
    // Reads the file whole (EFOpenError) and its chunks up to the image
    // data (EPNG).
    explicit TPngReader(const std::string& fileName);
    explicit TPngReader(std::vector<std::uint8_t> bytes);
    // A file held in memory, which must outlast the reader.
    TPngReader(const std::uint8_t* data, std::size_t size);
    ~TPngReader() override;
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    TOrientation Orientation() const override;
    TPictureSize Size() override;
    void ReadRows(TRowSink& sink, const TPartRequest& request) override;

    struct TDecoder; // libpng's structures and what they read

private:
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<TDecoder> d_;
};

// The reader's picture from memory, in a 24-bit bitmap.
TStoredPicture ReadPng(const std::uint8_t* data, std::size_t size);

} // namespace porumeka
