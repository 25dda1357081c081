# The Windows edition's part of the build, included from the top-level
# CMakeLists.txt when the toolchain targets Windows.

# The libraries the Windows edition links are built from Debian's source
# packages by a script of tools/ each, once per build folder (or once for
# several, when they name the same folder); the build stops when one
# cannot be built. porumeka_build_for_windows(WHAT SCRIPT DIR [ARGS...])
function(porumeka_build_for_windows what script dir)
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/${script} ${dir} ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} for Windows could not be built (see above)")
  endif()
endfunction()
# porumeka_windows_library(TARGET DIR FILE): DIR/lib/FILE as TARGET, with
# DIR/include.
function(porumeka_windows_library target dir file)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${dir}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${dir}/include)
endfunction()

set(PORUMEKA_LIBJPEG_TURBO_DIR "${CMAKE_BINARY_DIR}/libjpeg-turbo" CACHE PATH
    "Where tools/build-libjpeg-turbo-windows.sh builds libjpeg-turbo for Windows")
porumeka_build_for_windows(libjpeg-turbo build-libjpeg-turbo-windows.sh ${PORUMEKA_LIBJPEG_TURBO_DIR})
porumeka_windows_library(JPEG::JPEG ${PORUMEKA_LIBJPEG_TURBO_DIR} libjpeg.a)

set(PORUMEKA_PNG_WEBP_DIR "${CMAKE_BINARY_DIR}/png-webp" CACHE PATH
    "Where tools/build-png-webp-windows.sh builds zlib, libpng and libwebp for Windows")
porumeka_build_for_windows("zlib, libpng and libwebp" build-png-webp-windows.sh ${PORUMEKA_PNG_WEBP_DIR})
porumeka_windows_library(ZLIB::ZLIB ${PORUMEKA_PNG_WEBP_DIR} libz.a)
porumeka_windows_library(PNG::PNG ${PORUMEKA_PNG_WEBP_DIR} libpng.a)
porumeka_windows_library(WebP::Decoder ${PORUMEKA_PNG_WEBP_DIR} libwebp.a)
porumeka_windows_library(WebP::Demux ${PORUMEKA_PNG_WEBP_DIR} libwebpdemux.a)
porumeka_windows_library(WebP::Mux ${PORUMEKA_PNG_WEBP_DIR} libwebpmux.a)
set_target_properties(PNG::PNG PROPERTIES INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
set_target_properties(WebP::Demux PROPERTIES INTERFACE_LINK_LIBRARIES WebP::Decoder)
set_target_properties(WebP::Mux PROPERTIES INTERFACE_LINK_LIBRARIES WebP::Decoder)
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

# lcms2, libde265, dav1d and libheif; libheif takes the zlib built above.
set(PORUMEKA_HEIF_DIR "${CMAKE_BINARY_DIR}/heif" CACHE PATH
    "Where tools/build-heif-windows.sh builds lcms2, libde265, dav1d and libheif for Windows")
porumeka_build_for_windows("lcms2, libde265, dav1d and libheif" build-heif-windows.sh ${PORUMEKA_HEIF_DIR}
                           ${PORUMEKA_PNG_WEBP_DIR})
porumeka_windows_library(Lcms2::Lcms2 ${PORUMEKA_HEIF_DIR} liblcms2.a)
porumeka_windows_library(De265::De265 ${PORUMEKA_HEIF_DIR} libde265.a)
porumeka_windows_library(Dav1d::Dav1d ${PORUMEKA_HEIF_DIR} libdav1d.a)
porumeka_windows_library(Heif::Heif ${PORUMEKA_HEIF_DIR} libheif.a)
set_target_properties(Heif::Heif PROPERTIES INTERFACE_LINK_LIBRARIES "De265::De265;Dav1d::Dav1d;ZLIB::ZLIB")

# What each library was built from ("SOURCE=VERSION", Debian's source
# package and version), for the executables' version resources.
set(PORUMEKA_LIBRARIES_BUILT_FROM "")
foreach(dir ${PORUMEKA_LIBJPEG_TURBO_DIR} ${PORUMEKA_PNG_WEBP_DIR} ${PORUMEKA_HEIF_DIR})
  file(STRINGS ${dir}/.built-from _porumeka_from)
  list(APPEND PORUMEKA_LIBRARIES_BUILT_FROM ${_porumeka_from})
endforeach()
list(JOIN PORUMEKA_LIBRARIES_BUILT_FROM " " PORUMEKA_LIBRARIES_BUILT_FROM)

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
