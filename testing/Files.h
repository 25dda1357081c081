// Files for the tests: a scratch folder of their own, whole files written
// and read back, and the PNM pictures the libraries' own tools write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace porumeka::samples {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder of its own, /tmp/porumeka-<kind>-XXXXXX, removed with
// everything in it when the object goes: the one scratch folder of every
// test (and of the benchmarks).
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& kind);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes the file `name` in the folder with `bytes`; returns its path.
    std::string Write(const std::string& name, const Bytes& bytes) const;

private:
    std::string path_;
};

// The whole file `path` is made of `bytes`; the whole content of `path`,
// empty when it can't be read.
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

// A PNM picture: rows top first, `channels` samples a pixel (3 for P6, 1
// for P5, 0 for any other kind), each of 0 to `maxval`.
struct PnmPicture {
    int width = 0;
    int height = 0;
    int channels = 0;
    int maxval = 0;
    Bytes samples;
};

// The picture in a PNM file as djpeg and the netpbm tools write it: the
// header, one blank, the samples.
PnmPicture ParsePnm(const Bytes& file);

} // namespace porumeka::samples
