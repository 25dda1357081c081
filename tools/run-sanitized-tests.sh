#!/usr/bin/env bash
# Builds Porumeka with AddressSanitizer (and its LeakSanitizer) and
# UndefinedBehaviorSanitizer and runs the whole test suite on that build:
# the unit tests, the in-process window tests and the window tests on their
# virtual X servers, all with the sanitized program.
#
#   bash tools/run-sanitized-tests.sh
#
# Builds in build/asan from the `asan` preset, with clang. Every sanitizer
# report, from any process a test starts, goes to a file of its own in
# build/asan/sanitizer-reports; the script fails when a build or a test
# fails or when any report was written, and prints the reports. Leaks in
# third-party libraries that the program can't free are suppressed by
# tools/lsan.supp, by library; none of the program's own code is.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/asan
jobs=$(nproc)

if ! command -v clang++ >/dev/null; then
  echo "run-sanitized-tests: clang++ is missing (apt-get install clang libclang-rt-14-dev llvm)" >&2
  exit 1
fi

echo "== building the sanitized program and tests in $build"
cmake --preset asan
cmake --build --preset asan -j"$jobs"

reports="$root/$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"

# The window tests set the program's clock by preloading libfaketime, whose
# clock_gettime the sanitizer's allocator would call, through its timed
# release of memory to the system, while libfaketime is still starting up:
# the two then wait on each other for ever. Never releasing by the clock
# keeps them apart.
symbolizer=$(command -v llvm-symbolizer || true)
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:check_initialization_order=1:allocator_release_to_os_interval_ms=-1:log_path=$reports/asan${symbolizer:+:external_symbolizer_path=$symbolizer}"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan${symbolizer:+:external_symbolizer_path=$symbolizer}"

echo "== testing the sanitized build"
status=0
ctest --preset asan -j"${TEST_JOBS:-$jobs}" </dev/null || status=$?

if [ -n "$(ls -A "$reports")" ]; then
  echo "== sanitizer reports" >&2
  for report in "$reports"/*; do
    echo "-- $report" >&2
    head -n 80 "$report" >&2
  done
  echo "run-sanitized-tests: $(ls "$reports" | wc -l) sanitizer report(s) in $reports" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "run-sanitized-tests: tests failed under the sanitizers" >&2
  exit 1
fi
echo "run-sanitized-tests: every test passed with no sanitizer report"
