#!/usr/bin/env bash
# Builds both editions of Porumeka and runs all their tests: the unit tests
# and the window tests, which start their own virtual X servers; then the
# Windows program with its tests under Wine (tools/run-windows-tests.sh),
# the whole suite on a sanitized build, and each fuzz target for a minute.
#
#   bash tools/run-tests.sh
#
# Installs what is missing first (tools/setup-debian.sh; as root). Builds
# from the presets of CMakePresets.json, in build/toned, build/colour,
# build/windows-toned, build/windows-colour, build/asan and build/fuzz, and
# exits non-zero when a build or any test fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash tools/setup-debian.sh

for edition in toned colour; do
  echo "== building the $edition edition in build/$edition"
  cmake --preset "$edition"
  cmake --build --preset "$edition" -j"$jobs"
done

failed=()
for edition in toned colour; do
  echo "== testing the $edition edition"
  if ! ctest --preset "$edition" -j"$jobs" </dev/null; then
    failed+=("$edition")
  fi
done

# The Windows program, cross-built with mingw-w64, and its zip; its tests
# under Wine, the real porumeka.exe checked against the Linux editions
# built above.
echo "== building and testing the Windows edition"
if ! bash tools/run-windows-tests.sh </dev/null; then
  failed+=("windows")
fi

# The whole suite again on a build with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; then each fuzz target for about a minute.
echo "== testing the sanitized build"
if ! bash tools/run-sanitized-tests.sh </dev/null; then
  failed+=("sanitized")
fi
echo "== fuzzing each reader"
if ! bash tools/run-fuzz.sh "${FUZZ_SECONDS:-60}" </dev/null; then
  failed+=("fuzzing")
fi

if [ "${#failed[@]}" -ne 0 ]; then
  echo "run-tests: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run-tests: both editions, the Windows edition, the sanitized build and the fuzz targets passed"
