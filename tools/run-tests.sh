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
# Most tests wait on their own X servers, window managers and Wine rather
# than compute: a test takes about a third of a core. Four at a time keep
# a two-core machine busy, and halve the run there.
export TEST_JOBS=${TEST_JOBS:-$((jobs > 4 ? jobs : 4))}

# This run makes a test machine of this one: where the archive serves a
# library's binaries without their source (a mirror without the security
# updates' sources), the set-up takes the library to the newest release
# whose source it serves, so that the Windows edition is built from the
# release the Linux edition links (tools/setup-debian.sh says more).
export PORUMEKA_ALIGN_LIBRARIES=${PORUMEKA_ALIGN_LIBRARIES:-1}
bash tools/setup-debian.sh

for edition in toned colour; do
  echo "== building the $edition edition in build/$edition"
  cmake --preset "$edition"
  cmake --build --preset "$edition" -j"$jobs"
done

# Each stage's output also goes to a log of its own; a stage that fails has
# the end of its log repeated after the last stage, where whoever reads only
# the end of the run's output finds why.
logs=build/logs
mkdir -p "$logs"
failed=()
stage() { # name command...
  local name=$1
  shift
  if ! "$@" </dev/null 2>&1 | tee "$logs/$name.log"; then
    failed+=("$name")
  fi
}

for edition in toned colour; do
  echo "== testing the $edition edition"
  stage "$edition" ctest --preset "$edition" -j"$TEST_JOBS"
done

# The Windows program, cross-built with mingw-w64, and its zip; its tests
# under Wine, the real porumeka.exe checked against the Linux editions
# built above.
echo "== building and testing the Windows edition"
stage windows bash tools/run-windows-tests.sh

# The whole suite again on a build with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; then each fuzz target for about a minute.
echo "== testing the sanitized build"
stage sanitized bash tools/run-sanitized-tests.sh
echo "== fuzzing each reader"
stage fuzzing bash tools/run-fuzz.sh "${FUZZ_SECONDS:-60}"

if [ "${#failed[@]}" -ne 0 ]; then
  for name in "${failed[@]}"; do
    echo "== the end of what $name printed ($logs/$name.log)"
    tail -n "${FAILED_LOG_LINES:-150}" "$logs/$name.log"
  done
  echo "run-tests: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run-tests: both editions, the Windows edition, the sanitized build and the fuzz targets passed"
