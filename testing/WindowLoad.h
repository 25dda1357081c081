// Loading a file as the window loads it, for the tests and the fuzzers that
// hold the window's path against the whole picture's. Unlike the rest of
// testing/, this uses the program's own loading and drawing.
#pragma once

#include "picture/Loading.h"
#include "platform/pictures/Bitmap.h"

#include <exception>
#include <string>

namespace porumeka::samples {

// What loading gave: the message of the platform exception it failed with
// (and the exception), or the work picture and its picture area.
struct WindowLoad {
    std::string failure;
    std::exception_ptr error; // null when it loaded
    int width = 0, height = 0; // the work picture's size
    TBitmap picture;           // what it holds
    TBitmap area;              // the picture area the first tick draws
};

// Loads `path` into a work picture as the window does: the name as the
// command line hands it over (with a trailing blank), the rows toned by
// `tone`, for `screen`, only the part `part` asks for (nullptr: whole).
WindowLoad LoadAsTheWindowDoes(const std::string& path, TRowTone tone, TScreenKind screen, TPartRequest part);

// Loads `path` as the window framing the whole picture does: scaled down
// to WholePictureAreaFor its size; `area` is the picture area then.
WindowLoad LoadWholeAsTheWindowDoes(const std::string& path, TRowTone tone, TScreenKind screen);

// Whether two 24-bit bitmaps are the same size with the same pixels.
bool SamePixels(const TBitmap& a, const TBitmap& b);

} // namespace porumeka::samples
