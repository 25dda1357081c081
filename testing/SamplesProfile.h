// ICC profiles for the tests and the fuzzers' seeds, made with lcms2's
// profile builders from the published primaries and tone curves: Display
// P3, Adobe RGB (1998), a gray profile of gamma 2.2, sRGB as lcms2 builds
// it, a CMYK-like one lcms2 can't take as RGB, and broken ones. Nothing
// here uses the program's own code.
#pragma once

#include "testing/Samples.h"

#include <utility>
#include <vector>

namespace porumeka::samples {

Bytes DisplayP3Profile();
Bytes AdobeRgbProfile();
Bytes Gray22Profile();
Bytes SrgbProfile();
// A Lab profile: neither RGB nor gray.
Bytes LabProfile();

// Profiles every reader must pass over: random bytes, a profile cut in its
// tag table, one whose tag offsets all point past its end, a header alone.
std::vector<Sample> BrokenProfiles();

// APP2 markers that hold `profile` in `pieces` pieces, as a JPEG carries
// it: for JpegFile::markers.
std::vector<std::pair<int, Bytes>> JpegIccMarkers(const Bytes& profile, int pieces = 1);

// All of the above, named, for the fuzzers' seeds.
std::vector<Sample> ProfileSamples();

} // namespace porumeka::samples
