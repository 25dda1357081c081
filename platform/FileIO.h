// Files: read whole for the readers, written whole for the save.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace porumeka {

// The whole content of `fileName`, opened for reading only. Throws
// EFOpenError(fileName) when it can't be opened (or is a folder).
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName);

} // namespace porumeka
