#!/usr/bin/env bash
# picture-dump against djpeg writing the same picture, on 12 and 24 MP
# colour, gray and progressive JPEGs: the two run alternately, and the
# medians of their times and peak memories are compared.
#
#   bench/picture-dump-vs-djpeg.sh BUILD_DIR [ROUNDS]
#
# picture-dump writes the loaded 24-bit picture as PPM; djpeg (with the
# program's inverse DCT) writes BMP. Times are wall-clock from start to
# exit, peak memory is /usr/bin/time's maximum resident size. Gray pictures
# are compared twice: with djpeg's 8-bit gray output, and with djpeg
# quantising to 236 levels as the program must (-colors 236), which is the
# same library work.
set -euo pipefail

build=${1:?usage: picture-dump-vs-djpeg.sh BUILD_DIR [ROUNDS]}
rounds=${2:-5}
dump=$build/tools/picture-dump/picture-dump
bench=$build/bench/porumeka_bench
for tool in "$dump" "$bench" /usr/bin/time djpeg; do
  command -v "$tool" >/dev/null || { echo "picture-dump-vs-djpeg: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/porumeka-dump-vs-djpeg.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "Making the pictures ..."
"$bench" --make-pictures "$work"

# Runs a command once; prints "milliseconds peak-KiB".
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(cat "$work/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-30s %10s %10s %7s %12s %12s %7s\n' picture dump-ms djpeg-ms ratio dump-MB djpeg-MB ratio
for run in colour gray gray:-colors:236 progressive; do
  kind=${run%%:*}
  extra=()
  label=$kind
  if [ "$run" != "$kind" ]; then
    IFS=: read -r -a extra <<<"${run#*:}"
    label="$kind(${extra[*]})"
  fi
  for mp in 12 24; do
    jpeg=$work/$kind-${mp}MP.jpg
    : >"$work/dump"
    : >"$work/djpeg"
    for ((i = 0; i < rounds; i++)); do
      # Alternate which goes first, so neither always meets a warmer cache.
      if (( i % 2 == 0 )); then
        measure "$dump" "$jpeg" "$work/out.ppm" >>"$work/dump"
        measure djpeg -dct float "${extra[@]}" -bmp -outfile "$work/out.bmp" "$jpeg" >>"$work/djpeg"
      else
        measure djpeg -dct float "${extra[@]}" -bmp -outfile "$work/out.bmp" "$jpeg" >>"$work/djpeg"
        measure "$dump" "$jpeg" "$work/out.ppm" >>"$work/dump"
      fi
      rm -f "$work/out.ppm" "$work/out.bmp"
    done
    dt=$(cut -d' ' -f1 "$work/dump" | median)
    jt=$(cut -d' ' -f1 "$work/djpeg" | median)
    dm=$(cut -d' ' -f2 "$work/dump" | median)
    jm=$(cut -d' ' -f2 "$work/djpeg" | median)
    awk -v n="$label-${mp}MP" -v dt="$dt" -v jt="$jt" -v dm="$dm" -v jm="$jm" 'BEGIN {
      printf "%-30s %10.0f %10.0f %7.3f %12.1f %12.1f %7.3f\n", n, dt, jt, dt / jt, dm / 1024, jm / 1024, dm / jm }'
  done
done
