#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ and runs each for a while.
#
#   bash tools/run-fuzz.sh [SECONDS] [TARGET...]
#   bash tools/run-fuzz.sh --built DIR [SECONDS] [TARGET...]
#
# SECONDS is each target's fuzzing time (default 60); the targets are bmp,
# jpeg, png, webp, heif, profile, loading and window (default: all eight,
# side by side, one process each).
# First every target runs once over fuzz/regressions and its seeds; then it
# fuzzes, starting from its seeds and from what earlier runs in the same
# build folder found; last, the coverage it has reached is printed:
# libFuzzer's cov: and ft: figures and, function by function, the edges
# reached in the files the target is about.
#
# Exits non-zero on any finding: a crash, a sanitizer report, a leak, an
# input over the time limit (TIMEOUT seconds, default 10) or over the
# memory limit (RSS_MB, default 3584: a 24-bit picture of 1 GiB, the
# reader's bitmap at up to 4/3 of that, libjpeg's own 1 GiB, and the
# fuzzer's corpus). Findings are kept in findings/ of the build; each is
# reproduced by running the target on the file.
#
# Builds in build/fuzz from the `fuzz` preset; with --built, runs the
# targets already built in DIR instead (the fuzz build's own tests do).
# Needs clang 14 and its runtime (Debian: clang, libclang-rt-14-dev; llvm
# for llvm-symbolizer).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/fuzz
built=
if [ "${1:-}" = --built ]; then
  [ -n "${2:-}" ] || { echo "run-fuzz: --built needs the build folder" >&2; exit 64; }
  build=$2 built=yes
  shift 2
fi
seconds=${1:-60}
shift || true
targets=("$@")
[ "${#targets[@]}" -eq 0 ] && targets=(bmp jpeg png webp heif profile loading window)
timeout=${TIMEOUT:-10}
rss_mb=${RSS_MB:-3584}

for t in "${targets[@]}"; do
  case $t in bmp|jpeg|png|webp|heif|profile|loading|window) ;; *) echo "run-fuzz: unknown target $t (bmp, jpeg, png, webp, heif, profile, loading, window)" >&2; exit 64 ;; esac
done
if [ -z "$built" ]; then
  if ! command -v clang++ >/dev/null; then
    echo "run-fuzz: clang++ is missing (apt-get install clang libclang-rt-14-dev llvm)" >&2
    exit 1
  fi
  echo "== building the fuzz targets in $build"
  mkdir -p "$build"
  cmake --preset fuzz >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
  cmake --build --preset fuzz -j"$(nproc)"
fi

mkdir -p "$build/findings" "$build/logs"
cat fuzz/bmp.dict fuzz/jpeg.dict fuzz/png.dict fuzz/webp.dict fuzz/heif.dict >"$build/loading.dict"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
# The libraries' own leaks that the sanitized suite also lets pass.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

seeds_of() {
  case $1 in
    bmp) echo fuzz/corpus/bmp ;;
    jpeg) echo fuzz/corpus/jpeg ;;
    png) echo fuzz/corpus/png ;;
    webp) echo fuzz/corpus/webp ;;
    heif) echo fuzz/corpus/heif ;;
    profile) echo fuzz/corpus/profile ;;
    loading | window) echo fuzz/corpus/bmp fuzz/corpus/jpeg fuzz/corpus/png fuzz/corpus/webp fuzz/corpus/heif ;;
  esac
}
dict_of() {
  case $1 in
    bmp) echo fuzz/bmp.dict ;;
    jpeg) echo fuzz/jpeg.dict ;;
    png) echo fuzz/png.dict ;;
    webp) echo fuzz/webp.dict ;;
    heif) echo fuzz/heif.dict ;;
    profile) echo fuzz/profile.dict ;;
    loading | window) echo "$build/loading.dict" ;;
  esac
}
# The functions the coverage summary lists: those of the files the target
# is about, less the encoder's and the file writer's, which no target runs.
files_of() {
  case $1 in
    bmp) echo '/BmpReader\.cpp:|TBitmap::ConvertTo24' ;;
    jpeg) echo '/Jpeg\.cpp:|/RowSink\.cpp:|/ExifOrientation\.cpp:' ;;
    png) echo '/Png\.cpp:|/ExifOrientation\.cpp:|/Orientation\.cpp:' ;;
    webp) echo '/WebP\.cpp:|/ExifOrientation\.cpp:|/Orientation\.cpp:' ;;
    heif) echo '/Heif\.cpp:' ;;
    profile) echo '/ColourProfile\.cpp:' ;;
    loading) echo '/picture/Loading\.cpp:|/FileIO\.cpp:|/RowSink\.cpp:|/ColourProfile\.cpp:|ExtensionOf|WithoutFinalBlank|TBmpReader::|TJpegReader::|TPngReader::|TWebPReader::|THeifReader::|Oriented|WarmTone' ;;
    window) echo 'ReadPartRows|CropColumns|DecodeInto|SendUncompressed|SendRunLength|ReadRunLength|TBmpReader::ReadRows|ReadPlainRows|ReadPassRows|KeepPlainRow|KeepPassRow|WhitenFrom|TWebPReader::ReadRows|DecodeFrame|THeifReader::ReadRows|SendPicture|TBitmap::Part|VisibleRegion|Oriented|StoredPart|PictureArea|StretchBlit|/RowSink\.cpp:' ;;
  esac
}
not_run='Encode|Compressor|Destination|PutIn|Save|Assign|SetCompression|Bitmap24\(\)|TOutputFile|FileSystemCalls|Posix|FileExists'
not_run_of() {
  case $1 in
    bmp) echo "$not_run|LoadBmpFile|TBmpStart::TBmpStart|TBmpStart::operator=|TPixelBytes::TPixelBytes\(porumeka::TInputFile" ;;
    jpeg) echo "$not_run|LoadFromFile|MemoryOutput|SendRows" ;;
    png) echo "$not_run|TPngReader::TPngReader\(std::" ;;
    webp) echo "$not_run|TWebPReader::TWebPReader\(std::" ;;
    heif) echo "$not_run|THeifReader::THeifReader\(std::" ;;
    profile) echo "$not_run" ;;
    loading | window) echo "$not_run" ;;
  esac
}
common_flags() {
  echo -timeout="$timeout" -rss_limit_mb="$rss_mb" -malloc_limit_mb=2048 -max_len=20000 \
    -dict="$(dict_of "$1")" -artifact_prefix="$build/findings/$1-"
}

failed=()

echo "== every target once over fuzz/regressions and its seeds"
for t in "${targets[@]}"; do
  files=()
  for folder in fuzz/regressions $(seeds_of "$t"); do
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$folder" -type f ! -name '.*' -print0 2>/dev/null)
  done
  # shellcheck disable=SC2046
  if ! "$build/fuzz/fuzz_$t" $(common_flags "$t") -runs=1 "${files[@]}" >"$build/logs/$t-regressions.log" 2>&1; then
    tail -n 60 "$build/logs/$t-regressions.log"
    failed+=("$t (regressions)")
  else
    echo "fuzz_$t: ${#files[@]} files, no finding"
  fi
done

echo "== fuzzing ${targets[*]} for $seconds s each"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  # shellcheck disable=SC2046
  "$build/fuzz/fuzz_$t" $(common_flags "$t") -max_total_time="$seconds" -print_final_stats=1 \
    "$build/corpus/$t" $(seeds_of "$t") >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    failed+=("$t")
    echo "-- fuzz_$t stopped on a finding:"
    grep -E -A40 '^==[0-9]+==ERROR|^SUMMARY|ALARM|out-of-memory|fuzz check failed|uncaught|deadly' "$build/logs/$t.log" | head -n 80 || tail -n 60 "$build/logs/$t.log"
  fi
done

echo "== coverage (edges reached of those instrumented, the sanitizers' checks among them)"
for t in "${targets[@]}"; do
  done_line=$(grep -E '#[0-9]+[[:space:]]+DONE' "$build/logs/$t.log" | tail -n 1 || true)
  [ -n "$done_line" ] || done_line=$(grep -E 'cov: ' "$build/logs/$t.log" | tail -n 1 || true)
  execs=$(grep -E '^stat::number_of_executed_units' "$build/logs/$t.log" | awk '{print $2}' || true)
  echo "fuzz_$t: ${done_line:-no coverage line} (${execs:-?} inputs in ${seconds} s)"
  # Function by function, the edges the corpus reaches in this target's files.
  # shellcheck disable=SC2046
  "$build/fuzz/fuzz_$t" -runs=0 -print_coverage=1 -rss_limit_mb="$rss_mb" -timeout="$timeout" \
    "$build/corpus/$t" $(seeds_of "$t") 2>&1 |
    grep -E '^(UN)?COVERED_FUNC' | grep -E "$(files_of "$t")" | grep -Ev "$(not_run_of "$t")" |
    sed -E 's/\(anonymous namespace\):://g; s/porumeka:://g' |
    sed -E 's/^(UN)?COVERED_FUNC: hits: [0-9]+ edges: ([0-9]+\/[0-9]+) ([^(]*)\(.* \/.*\/([^/]+:[0-9]+)$/    \2\t\3  (\4)/' |
    sort -u -t$'\t' -k2,2 | tr '\t' ' ' || true
done

ls "$build/findings" 2>/dev/null | grep -v '^slow-unit' | grep -q . && {
  echo "== findings (reproduce: $build/fuzz/fuzz_TARGET FILE)"
  ls -l "$build/findings"
} || true

if [ "${#failed[@]}" -ne 0 ]; then
  echo "run-fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "run-fuzz: ${targets[*]}: no finding in $seconds s each"
