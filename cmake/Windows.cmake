# The Windows edition's part of the build, included from the top-level
# CMakeLists.txt when the toolchain targets Windows.

# libjpeg-turbo from Debian's source package, built once per build folder
# (or once for several, when they name the same folder).
set(PORUMEKA_LIBJPEG_TURBO_DIR "${CMAKE_BINARY_DIR}/libjpeg-turbo" CACHE PATH
    "Where tools/build-libjpeg-turbo-windows.sh builds libjpeg-turbo for Windows")
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/tools/build-libjpeg-turbo-windows.sh ${PORUMEKA_LIBJPEG_TURBO_DIR}
  RESULT_VARIABLE libjpeg_result)
if(NOT libjpeg_result EQUAL 0)
  message(FATAL_ERROR "libjpeg-turbo for Windows could not be built (see above)")
endif()
add_library(JPEG::JPEG STATIC IMPORTED)
set_target_properties(JPEG::JPEG PROPERTIES
  IMPORTED_LOCATION ${PORUMEKA_LIBJPEG_TURBO_DIR}/lib/libjpeg.a
  INTERFACE_INCLUDE_DIRECTORIES ${PORUMEKA_LIBJPEG_TURBO_DIR}/include)

# zlib, libpng and libwebp from Debian's source packages, likewise.
set(PORUMEKA_PNG_WEBP_DIR "${CMAKE_BINARY_DIR}/png-webp" CACHE PATH
    "Where tools/build-png-webp-windows.sh builds zlib, libpng and libwebp for Windows")
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/tools/build-png-webp-windows.sh ${PORUMEKA_PNG_WEBP_DIR}
  RESULT_VARIABLE png_webp_result)
if(NOT png_webp_result EQUAL 0)
  message(FATAL_ERROR "zlib, libpng and libwebp for Windows could not be built (see above)")
endif()
function(porumeka_png_webp_library target file)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${PORUMEKA_PNG_WEBP_DIR}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${PORUMEKA_PNG_WEBP_DIR}/include)
endfunction()
porumeka_png_webp_library(ZLIB::ZLIB libz.a)
porumeka_png_webp_library(PNG::PNG libpng.a)
porumeka_png_webp_library(WebP::Decoder libwebp.a)
porumeka_png_webp_library(WebP::Demux libwebpdemux.a)
porumeka_png_webp_library(WebP::Mux libwebpmux.a)
set_target_properties(PNG::PNG PROPERTIES INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
set_target_properties(WebP::Demux PROPERTIES INTERFACE_LINK_LIBRARIES WebP::Decoder)
set_target_properties(WebP::Mux PROPERTIES INTERFACE_LINK_LIBRARIES WebP::Decoder)
# What each library was built from ("SOURCE=VERSION", Debian's source
# package and version), for the executables' version resources.
file(STRINGS ${PORUMEKA_LIBJPEG_TURBO_DIR}/.built-from _porumeka_jpeg_from)
file(STRINGS ${PORUMEKA_PNG_WEBP_DIR}/.built-from _porumeka_png_webp_from)
list(JOIN _porumeka_jpeg_from " " _porumeka_jpeg_from)
list(JOIN _porumeka_png_webp_from " " _porumeka_png_webp_from)
set(PORUMEKA_LIBRARIES_BUILT_FROM "${_porumeka_jpeg_from} ${_porumeka_png_webp_from}")

# The decoder with its demuxer, as on Linux.
add_library(WebP::WebP INTERFACE IMPORTED)
set_target_properties(WebP::WebP PROPERTIES INTERFACE_LINK_LIBRARIES WebP::Demux)

# nlohmann's JSON parser is headers of plain C++ (Debian's
# nlohmann-json3-dev), which the cross compiler takes as they are: copied
# into a folder of their own, so that no other header of the build
# machine's /usr/include reaches the Windows build.
set(PORUMEKA_NLOHMANN_JSON_DIR /usr/include/nlohmann CACHE PATH
    "nlohmann's JSON headers (the folder holding json.hpp)")
if(NOT EXISTS ${PORUMEKA_NLOHMANN_JSON_DIR}/json.hpp)
  message(FATAL_ERROR "${PORUMEKA_NLOHMANN_JSON_DIR}/json.hpp is missing (apt-get install nlohmann-json3-dev)")
endif()
file(COPY ${PORUMEKA_NLOHMANN_JSON_DIR}/ DESTINATION ${CMAKE_BINARY_DIR}/nlohmann-json/include/nlohmann)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/nlohmann-json/include)

# The Windows the Win32 edge is built for, with the UTF-16 calls alone.
add_compile_definitions(UNICODE _UNICODE WINVER=0x0A00 _WIN32_WINNT=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)

if(PORUMEKA_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's sources, built with the cross compiler.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()

  # One Wine folder per test run: made by the first test, shared by the
  # others, its Wine server ended by the last.
  set(PORUMEKA_WINE_DIR ${CMAKE_BINARY_DIR}/wine CACHE PATH
      "The Wine folder (prefix, home, locale) the tests run in")
  add_test(NAME wine.setup COMMAND bash ${PROJECT_SOURCE_DIR}/tools/wine-run.sh --setup ${PORUMEKA_WINE_DIR})
  add_test(NAME wine.stop COMMAND bash ${PROJECT_SOURCE_DIR}/tools/wine-run.sh --stop ${PORUMEKA_WINE_DIR})
  set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

  # A test program runs whole under Wine, one ctest entry each: listing its
  # cases first would start Wine once more for every program at build time.
  function(gtest_discover_tests target)
    cmake_parse_arguments(D "" "DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
    target_compile_options(${target} PRIVATE
      -include ${PROJECT_SOURCE_DIR}/platform/win32/tests/PosixTestShim.h)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      FIXTURES_REQUIRED wine TIMEOUT 600
      ENVIRONMENT "PORUMEKA_WINE_DIR=${PORUMEKA_WINE_DIR}")
  endfunction()
endif()
