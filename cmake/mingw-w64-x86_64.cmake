# Cross-building the Windows edition on Debian with mingw-w64 (the posix
# thread model, g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build/windows-toned -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DPORUMEKA_EDITION=toned
#
# The build then takes the Win32 edge of the platform layer and Windows' path
# rules; tests run under Wine (tools/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PORUMEKA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PORUMEKA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PORUMEKA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PORUMEKA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${PORUMEKA_MINGW_TRIPLET}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${PORUMEKA_MINGW_TRIPLET}-ranlib CACHE FILEPATH "Ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${PORUMEKA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program stands alone on a bare Windows: the C and C++ runtimes and
# winpthreads are linked in, so nothing beyond Windows' own DLLs is needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and tools built here run under Wine.
get_filename_component(_porumeka_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${_porumeka_root}/tools/wine-run.sh)
