// The BMP reader: Windows and OS/2 device-independent bitmap files.
#pragma once

#include "platform/formats/PictureReader.h"
#include "platform/system/FileIO.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace porumeka {

// Hands over the rows of a BMP file: 1, 4 and 8 bits as 8-bit rows with
// the file's colour table (black past the entries it holds); 16 and 32
// bits read through their channel masks, and 24 bits, as 24-bit rows.
// Pixels the file doesn't reach are zero, as read from the file: black, or
// the table's first colour. Zero bytes give an empty picture. Throws
// EInvalidGraphic, EReadError or EOutOfMemory as the file demands; never
// reads outside the file. With a part it hands over exactly the part, its
// bytes those the whole picture has there, and fails exactly where the
// whole picture fails, but for the size limit (see TPictureReader).
class TBmpReader final : public TPictureReader {
public:
    // Opens the file (EFOpenError). Of an uncompressed picture only the
    // part's bytes of its rows are read from the file.
    explicit TBmpReader(const std::string& fileName);
    // A file held in memory, which must outlast the reader.
    TBmpReader(const std::uint8_t* data, std::size_t size);
    ~TBmpReader() override;

    TOrientation Orientation() const override { return TOrientation::Upright; }
    // Reads the headers: from the file's first block, or, where that can't
    // settle them, from the whole file, which the rows are then read from.
    TPictureSize Size() override;
    void ReadRows(TRowSink& sink, const TPartRequest& part) override;

private:
    // Takes the whole file into memory; the reader reads from there on.
    void HoldWholeFile();

    std::unique_ptr<TInputFile> file_;
    std::vector<std::uint8_t> bytes_; // the file, once read whole
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The reader's rows in a bitmap (8-bit with the colour table, or 24-bit),
// from memory and from a file.
TBitmap ReadBmp(const std::uint8_t* data, std::size_t size, TPartRequest part = nullptr);
TBitmap LoadBmpFile(const std::string& fileName, TPartRequest part = nullptr);

} // namespace porumeka
