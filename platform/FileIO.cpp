#include "FileIO.h"

#include "Exception.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace porumeka {

namespace {

// Closes a descriptor when the scope ends; reading has nothing to lose from
// a failing close.
struct ReadDescriptor {
    int fd;
    ~ReadDescriptor() { ::close(fd); }
};

} // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName)
{
    int fd;
    do
        fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw EFOpenError(fileName);
    ReadDescriptor guard{fd};

    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        throw EFOpenError(fileName);

    std::vector<std::uint8_t> bytes;
    try {
        // The reported size is only a first guess: files in /proc report 0,
        // and a file may grow or shrink while it is read.
        std::size_t capacity = 64 * 1024;
        if (S_ISREG(st.st_mode) && st.st_size > 0) {
            if (std::uint64_t(st.st_size) > kMaxFileBytes)
                throw EOutOfMemory();
            capacity = std::size_t(st.st_size) + 1; // + 1 finds the end in one more read
        }
        bytes.resize(capacity);
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) {
                if (bytes.size() > kMaxFileBytes)
                    throw EOutOfMemory();
                bytes.resize(std::min<std::uint64_t>(std::uint64_t(bytes.size()) * 2, kMaxFileBytes + 1));
            }
            const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw EReadError();
            }
            if (got == 0)
                break;
            used += std::size_t(got);
        }
        if (used > kMaxFileBytes)
            throw EOutOfMemory();
        bytes.resize(used);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    return bytes;
}

} // namespace porumeka
