#!/usr/bin/env bash
# Builds both editions of Porumeka and runs all their tests: the unit tests
# and the window tests, which start their own virtual X servers; then the
# whole suite on a sanitized build, and each fuzz target for a minute.
#
#   bash tools/run-tests.sh
#
# Installs what is missing first (tools/setup-debian.sh; as root). Builds in
# build/toned and build/colour (BUILD_ROOT moves them) and exits non-zero
# when a build or any test fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_root=${BUILD_ROOT:-build}
jobs=$(nproc)

bash tools/setup-debian.sh

for edition in toned colour; do
  echo "== building the $edition edition in $build_root/$edition"
  cmake -S . -B "$build_root/$edition" \
    -DPORUMEKA_EDITION="$edition" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPORUMEKA_BUILD_TESTS=ON
  cmake --build "$build_root/$edition" -j"$jobs"
done

failed=()
for edition in toned colour; do
  echo "== testing the $edition edition"
  if ! ctest --test-dir "$build_root/$edition" --output-on-failure -j"$jobs" </dev/null; then
    failed+=("$edition")
  fi
done

# The whole suite again on a build with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; then each fuzz target for about a minute.
echo "== testing the sanitized build"
if ! BUILD_DIR="$build_root/asan" bash tools/run-sanitized-tests.sh </dev/null; then
  failed+=("sanitized")
fi
echo "== fuzzing each reader"
if ! BUILD_DIR="$build_root/fuzz" bash tools/run-fuzz.sh "${FUZZ_SECONDS:-60}" </dev/null; then
  failed+=("fuzzing")
fi

if [ "${#failed[@]}" -ne 0 ]; then
  echo "run-tests: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run-tests: both editions, the sanitized build and the fuzz targets passed"
