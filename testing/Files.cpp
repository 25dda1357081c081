/*
 * Gives tests a scratch folder that lives as long as its object, plain whole-file reading and
 * writing, and a small PNM parser for pictures already read into memory.
 */
#include "testing/Files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include "platform/win32/tests/PosixTestShim.h"
#else
#include <unistd.h>
#endif

namespace porumeka::samples {

ScratchFolder::ScratchFolder(const std::string& kind)
{
    std::string pattern = "/tmp/porumeka-" + kind + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so the pattern afterwards holds the real folder's name.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no scratch folder " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // The error code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const Bytes& bytes) const
{
    std::string path = File(name);
    WriteBytes(path, bytes);
    return path;
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PnmPicture ParsePnm(const Bytes& file)
{
    PnmPicture p;
    std::istringstream in(std::string(file.begin(), file.end()));
    std::string magic;
    in >> magic >> p.width >> p.height >> p.maxval;
    p.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    // The position is just past maxval, and one blank follows. For "P6\n2 1\n255\n" it is 10, so
    // the samples start at 11.
    const std::size_t start = std::size_t(in.tellg()) + 1;
    p.samples.assign(file.begin() + std::ptrdiff_t(start), file.end());
    return p;
}

} // namespace porumeka::samples
