// Reading a whole file, the same on every system over its own ReadSome.
#include "platform/system/FileIO.h"

#include "platform/system/Exception.h"

#include <algorithm>
#include <new>

namespace porumeka {

std::vector<std::uint8_t> TInputFile::ReadWhole()
{
    std::vector<std::uint8_t> bytes;
    try {
        // The reported size is only a first guess: files in /proc and
        // devices report none, and a file may grow or shrink while it is
        // read.
        std::size_t capacity = 64 * 1024;
        if (size_ > 0) {
            if (size_ > kMaxFileBytes)
                throw EOutOfMemory();
            capacity = std::size_t(size_) + 1; // + 1 finds the end in one more read
        }
        bytes.resize(capacity);
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) {
                if (bytes.size() > kMaxFileBytes)
                    throw EOutOfMemory();
                bytes.resize(std::min<std::uint64_t>(std::uint64_t(bytes.size()) * 2, kMaxFileBytes + 1));
            }
            const std::size_t got = ReadSome(used, bytes.data() + used, bytes.size() - used);
            if (got == 0)
                break;
            used += got;
        }
        if (used > kMaxFileBytes)
            throw EOutOfMemory();
        bytes.resize(used);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    return bytes;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName)
{
    return TInputFile(fileName).ReadWhole();
}

} // namespace porumeka
