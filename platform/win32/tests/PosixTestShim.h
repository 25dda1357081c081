// The one POSIX call the shared tests make that Windows lacks, for their
// Windows builds: mkdtemp. Under Wine a path such as "/tmp/x-XXXXXX" names
// the same folder as on Linux.
#pragma once

#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <io.h>

inline char* mkdtemp(char* pattern)
{
    if (_mktemp_s(pattern, std::strlen(pattern) + 1) != 0 || _mkdir(pattern) != 0)
        return nullptr;
    return pattern;
}
