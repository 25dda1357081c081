// Files: read whole for the readers, written whole for the save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace porumeka {

// The largest file ReadWholeFile takes in. A picture may not exceed 1 GiB in
// its 24-bit form; its file (a 32-bit BMP of that size, say) stays below
// this, and a device or endless stream named like a picture is stopped here
// instead of filling the memory.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(2) << 30;

// The whole content of `fileName`, opened for reading only and read until its
// end (files that report a size of zero or grow while read included). Throws
// EFOpenError(fileName) when it can't be opened or is a folder, EReadError
// when reading fails part way, EOutOfMemory past kMaxFileBytes.
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName);

} // namespace porumeka
