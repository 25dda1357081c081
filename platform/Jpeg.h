// The JPEG picture: a file's bytes with their header, decoded by libjpeg when
// it is first copied into a bitmap; and a bitmap encoded by libjpeg when the
// picture is saved. All libjpeg use lives in Jpeg.cpp.
#pragma once

#include "Bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace porumeka {

class TJPEGImage {
public:
    // Whether colour output is quantised to 236 colours: the application
    // sets it once at start when the screen has 8 bits per pixel or fewer.
    static void SetPaletteScreen(bool paletteScreen);

    // Reads the whole file (EFOpenError) and parses its header (EJPEG).
    void LoadFromFile(const std::string& fileName);
    void LoadFromBytes(std::vector<std::uint8_t> bytes);

    int Width() const;
    int Height() const;

    // The decoded picture: 24-bit, or 8-bit with the quantiser's palette for
    // gray output (and colour output on a palette screen). Throws EJPEG on
    // fatal libjpeg errors and EOutOfMemory past the picture limit.
    TBitmap ToBitmap() const;

    // The picture to encode: a copy of `bitmap`.
    void Assign(const TBitmap& bitmap);
    void SetCompressionQuality(int quality);

    // Encodes the assigned bitmap as baseline JFIF.
    std::vector<std::uint8_t> SaveToBytes() const;
    // Writes the encoded picture to `fileName`, replacing an existing file
    // only once every byte has been written: EFCreateError when the file
    // can't be created, EJPEG when encoding or writing fails. On failure the
    // file system is left as it was.
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<std::uint8_t> bytes_;
    int width_ = 0;
    int height_ = 0;
    TBitmap bitmap_;
    int quality_ = 75;
    mutable TBitmap decoded_;
    mutable bool haveDecoded_ = false;
};

} // namespace porumeka
