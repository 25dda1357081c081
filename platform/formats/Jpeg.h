// The JPEG picture: a file's bytes with their header, decoded by libjpeg when
// it is first copied into a bitmap; and a bitmap encoded by libjpeg when the
// picture is saved. All libjpeg use lives in Jpeg.cpp.
#pragma once

#include "platform/formats/PictureReader.h"
#include "platform/pictures/Bitmap.h"
#include "platform/pictures/RowSink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace porumeka {

class TInputFile;

// The screen a picture is decoded for. On a palette screen colour output
// is quantised to 236 colours, as gray output always is.
enum class TScreenKind { TrueColour, Palette };

// A screen of 8 bits per pixel or fewer shows its colours through a palette.
TScreenKind ScreenKindOf(int bitsPerPixel);

class TJPEGImage {
public:
    // The number of scans a file may have. Real progressive files have a
    // dozen or so. Every scan passes over the coefficients of the whole
    // picture while it may take only a few bytes of the file, so a small
    // file of many thousand scans would keep the decoder busy for minutes.
    // More scans raise the JPEG error with libjpeg's code for an invalid
    // progression (JERR_BAD_PROGRESSION), since libjpeg has none of its own
    // for this limit.
    static constexpr int kMaxScans = 500;
    // The memory libjpeg may take for its own whole-picture buffers (the
    // coefficients of a progressive file, the picture of a two-pass
    // quantiser), next to the at most 1 GiB of the decoded bitmap. Past it
    // libjpeg stops with its backing-store error (JERR_NO_BACKING_STORE).
    static constexpr long kMaxDecoderMemory = 1L << 30;
    // The blocks that all scans together may pass over: sixteen passes over
    // the most coefficient blocks libjpeg may hold (kMaxDecoderMemory at 128
    // bytes a block). Real progressions pass over each block five or six
    // times; without this bound a 16 KB file of 500 nearly empty scans over
    // a picture at the size limit keeps the decoder busy for most of a
    // minute. Past it, the same error as for too many scans.
    static constexpr std::uint64_t kMaxScanBlocks = 16 * (std::uint64_t(kMaxDecoderMemory) / 128);

    // Reads the whole file (EFOpenError) and parses its header (EJPEG).
    // The content is taken as JPEG data whatever the file's name.
    void LoadFromFile(const std::string& fileName);
    void LoadFromBytes(std::vector<std::uint8_t> bytes);

    int Width() const;
    int Height() const;
    // The EXIF orientation (1 to 8) of the first APP1 marker holding EXIF,
    // read with the header; 1 without one, for a damaged one and for an
    // assigned picture. The decoded pixels are as stored: turning them is
    // the caller's step.
    int Orientation() const;
    // The ICC profile of the file's APP2 markers, put together, read with
    // the header; empty without one (or with one whose pieces don't fit
    // together) and for an assigned picture. Decode hands it on with the
    // rows (not for four-component files, whose conversion is fixed);
    // ToBitmap's pixels are as stored.
    const std::vector<std::uint8_t>& IccProfile() const { return iccProfile_; }

    // The decoded picture: 24-bit, or 8-bit with the quantiser's palette for
    // gray output (and colour output on a palette screen). Four-component
    // (CMYK, YCCK) files arrive as 24-bit red, green and blue; EXIF
    // orientation is not applied. Damaged data decodes to what libjpeg
    // makes of it. Throws EJPEG on fatal libjpeg errors and EOutOfMemory
    // past the picture limit. Decodes on the first call only, for that
    // call's screen; later calls return the same picture.
    TBitmap ToBitmap(TScreenKind screen) const;

    // The rows of that picture into `sink`, bands of rows as libjpeg
    // decodes them (palette output as palette rows), so that the sink works
    // on each band while it is still in the cache. Throws as ToBitmap, the
    // sink then left unfinished. Decodes unless the picture was decoded or
    // assigned before, whose rows are handed over then, and keeps nothing.
    // With `part`, only the part of the picture it asks for is handed over
    // (the sink starts with the whole picture's size and that part), its
    // pixels the same bytes as those of the whole decode, and every file
    // fails as the whole decode fails it: see DecodeInto in Jpeg.cpp. The
    // part is all that is held, so the picture limit of the whole decode
    // gives way to the bound on work, kMaxPartPicturePixels. Colour decoded
    // for a palette screen is quantised from the whole picture, which is
    // then handed over whole, within the whole picture's limit, for a
    // TCutSink to cut.
    void Decode(TRowSink& sink, TScreenKind screen, TPartRequest part = nullptr) const;

    // The whole picture into `sink` as Decode hands it over, made by
    // libjpeg's DCT scaling at the smallest of 1/8, 1/4 and 1/2 of its size
    // that is still at least minWidth x minHeight, or at full size when none
    // is. The sink starts with the size made. For a sink that scales the
    // picture down further as it comes and holds only a few rows: the
    // picture is bounded by kMaxPartPicturePixels, as a part is, not by the
    // whole picture's memory. A picture decoded or assigned before is handed
    // over at its own size.
    void DecodeReduced(TRowSink& sink, TScreenKind screen, int minWidth, int minHeight) const;

    // The picture to encode: a copy of `bitmap`.
    void Assign(const TBitmap& bitmap);
    void SetCompressionQuality(int quality);

    // Encodes the assigned bitmap as baseline JFIF.
    std::vector<std::uint8_t> SaveToBytes() const;
    // Encodes the whole picture, then writes it to `fileName` through a
    // TOutputFile, which replaces an existing file only once every byte has
    // been written or, where it rewrites one in place, only once there is
    // room for every byte, and gives a new file no wider permissions than
    // `modeOf` has, when given: EFCreateError when the file can't be
    // created, EJPEG when encoding or writing fails. On failure the file
    // system is left as it was.
    void SaveToFile(const std::string& fileName, const std::string& modeOf = std::string()) const;

private:
    // The picture to encode, in 24 bits.
    TBitmap Bitmap24() const;

    // The file's bytes, when the picture was loaded rather than assigned.
    std::vector<std::uint8_t> bytes_;
    int width_ = 0;
    int height_ = 0;
    int orientation_ = 1;
    std::vector<std::uint8_t> iccProfile_;
    int quality_ = 75;
    // The assigned picture, or the loaded one once decoded: decoding
    // happens at most once, and every copy handed out shares these pixels.
    mutable TBitmap bitmap_;
    mutable bool haveBitmap_ = false;
};

// How a JPEG reader takes its file: read whole when it is opened, as the
// picture (TJPEGImage) is; or a chunk at a time as it is decoded, for a
// load that holds no more than a few rows of the picture and need not hold
// the file either. A file that can't be read at a place (a pipe, a
// device) is read whole either way.
enum class TJpegReading { WholeFile, AsDecoded };

// The JPEG file as loading reads it: opened with its header read, decoded
// for `screen`, turned as its first EXIF block says. Either reading gives
// the same pixels and fails a file in the same way, but that a file read
// as it is decoded fails with its read error when the decoding reaches it.
class TJpegReader final : public TPictureReader {
public:
    TJpegReader(const std::string& fileName, TScreenKind screen, TJpegReading reading = TJpegReading::WholeFile);
    ~TJpegReader() override;

    TOrientation Orientation() const override;
    TPictureSize Size() override;
    void ReadRows(TRowSink& sink, const TPartRequest& part) override;
    void ReadReducedRows(TRowSink& sink, int minWidth, int minHeight) override;

private:
    TJPEGImage jpeg_;                  // the file read whole
    std::unique_ptr<TInputFile> file_; // or the open file, read as decoded
    int width_ = 0;
    int height_ = 0;
    int orientation_ = 1;
    std::vector<std::uint8_t> profile_; // the open file's ICC profile
    TScreenKind screen_;
};

} // namespace porumeka
