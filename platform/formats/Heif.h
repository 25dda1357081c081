// The HEIF reader (HEIC and AVIF pictures), over libheif with its HEVC
// decoder libde265 and its AV1 decoder dav1d. All libheif use lives in
// Heif.cpp.
#pragma once

#include "platform/formats/PictureReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace porumeka {

// The memory libheif may take for the decoded picture it hands over (its
// own interleaved red, green, blue and alpha samples, two bytes each past 8
// bits), next to the picture the sink makes. Past it the read fails with
// EOutOfMemory.
constexpr std::uint64_t kMaxHeifDecodedBytes = std::uint64_t(1) << 30;

// The most tiles a grid may name. Each tile is decoded on its own, with a
// decoder set up for it, so a small file whose grid names the same tiny
// tile 65 000 times keeps libheif busy for a minute and more. A phone's
// 48 MP photo has 192 tiles of 512 x 512; 1024 such tiles make a picture of
// 268 MP. (Some of Debian's security updates of libheif 1.15 refuse
// grids past some 2000 tiles of their own; this bound holds whichever
// release either edition is built from.)
constexpr std::uint32_t kMaxHeifTiles = 1024;

// Hands over the primary image of a HEIF file as 24-bit rows. The picture
// is turned and mirrored as the file's own transformations say (libheif
// applies them, so the reader's orientation is Upright; an EXIF orientation
// the file carries too is not looked at), a grid's tiles put together, its
// cropping applied. Pixels with alpha are composited over white; samples of
// more than 8 bits are rounded to the nearest 8-bit level, and so is alpha
// compositing at those depths. The layout carries the file's ICC profile
// (its colr box), if any.
//
// With a part, exactly the part is handed over. libheif 1.15 decodes a
// picture only whole (it has no call for one tile of a grid), so the whole
// picture is decoded all the same, within the whole picture's limit (not
// kMaxPartPicturePixels), and the part's rows taken from it.
//
// Throws EHEIF with libheif's text when libheif can't read or decode the
// file (a damaged or cut file, an unsupported codec or feature, a security
// limit of libheif's), or when the grid names more than kMaxHeifTiles
// tiles; EOutOfMemory past the picture limit or kMaxHeifDecodedBytes, or
// when memory runs out; never reads outside the file.
class THeifReader final : public TPictureReader {
public:
    // Reads the file whole (EFOpenError) and its boxes, down to the primary
    // image (EHEIF).
    explicit THeifReader(const std::string& fileName);
    explicit THeifReader(std::vector<std::uint8_t> bytes);
    // A file held in memory, which must outlast the reader.
    THeifReader(const std::uint8_t* data, std::size_t size);
    ~THeifReader() override;
    THeifReader(const THeifReader&) = delete;
    THeifReader& operator=(const THeifReader&) = delete;

    TOrientation Orientation() const override { return TOrientation::Upright; }
    // The size as seen, after the file's turns and cropping.
    TPictureSize Size() override;
    void ReadRows(TRowSink& sink, const TPartRequest& part) override;

    struct TFile; // libheif's context and the primary image's handle

private:
    void Open(const std::uint8_t* data, std::size_t size);

    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<TFile> file_;
};

// The reader's rows of a file held in memory into `sink`, `part` of them.
void ReadHeif(const std::uint8_t* data, std::size_t size, TRowSink& sink, const TPartRequest& part = nullptr);

} // namespace porumeka
