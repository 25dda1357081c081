#!/usr/bin/env bash
# The window's part-only loading of PNG and WebP pictures at 24 and 100 MP,
# against the whole load and the bare library doing the same work: for each
# picture, picture-dump loading it whole, picture-dump --window loading only
# the part the window shows, and beside them dwebp -crop decoding the same
# part, or libpng alone reading every row into one row (porumeka_bench
# --png-rows). The runs alternate; the medians of their times and peak
# memories are printed with the goals: the window's peak within 16 MiB plus
# the file's size, its time within 0.6 of the whole load's. Each window's
# picture is then checked byte for byte against the same region of the
# whole load's, and dwebp's crop against it too.
#
#   bench/window-png-webp.sh BUILD_DIR [ROUNDS] [PICTURES_DIR]
#
# The scene pictures are made into PICTURES_DIR (a fresh temporary folder
# when none is given) unless they are there already: making the 100 MP ones
# takes a minute or two. Times are wall-clock from start to exit; peak
# memory is /usr/bin/time -v's maximum resident size. Needs dwebp and
# webpinfo (webp) and pamcut (netpbm).
set -euo pipefail

build=${1:?usage: window-png-webp.sh BUILD_DIR [ROUNDS] [PICTURES_DIR]}
rounds=${2:-5}
dump=$build/tools/picture-dump/picture-dump
bench=$build/bench/porumeka_bench
for tool in "$dump" "$bench" /usr/bin/time dwebp webpinfo pamcut; do
  command -v "$tool" >/dev/null || { echo "window-png-webp: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/porumeka-window-png-webp.XXXXXX")
trap 'rm -rf "$work"' EXIT
pictures=${3:-$work}
mkdir -p "$pictures"
sizes=(24 100)
for mp in "${sizes[@]}"; do
  if [ ! -s "$pictures/scene-${mp}MP.png" ] || [ ! -s "$pictures/scene-${mp}MP.webp" ]; then
    echo "Making the ${mp} MP pictures in $pictures ..."
    "$bench" --make-png-webp "$pictures" "$mp"
  fi
done

# Runs a command once; prints "milliseconds peak-KiB".
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The picture's sides from its header, as the program reads them.
sides() {
  case $1 in
    *.png) od -An -tu1 -j16 -N8 "$1" |
             awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }' ;;
    *.webp) webpinfo "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }' ;;
  esac
}

printf '%-18s %9s %9s %9s %7s %10s %10s %10s %9s %9s %s\n' picture whole-ms window-ms bare-ms ratio \
  whole-MiB window-MiB budget-MiB "" "" "region"
failed=0
for mp in "${sizes[@]}"; do
  for format in png webp; do
    file=$pictures/scene-${mp}MP.$format
    read -r width height < <(sides "$file")
    read -r left top w h < <("$bench" --visible-region "$width" "$height")
    if [ "$format" = webp ]; then
      bare=(dwebp -quiet -crop "$left" "$top" "$w" "$h" "$file" -ppm -o "$work/bare.ppm")
    else
      bare=("$bench" --png-rows "$file")
    fi
    : >"$work/whole" ; : >"$work/window" ; : >"$work/bare"
    for ((i = 0; i < rounds; i++)); do
      # Alternate which goes first, so neither always meets a warmer cache.
      if (( i % 2 == 0 )); then
        measure "$dump" "$file" "$work/whole.ppm" >>"$work/whole"
        measure "$dump" --window "$file" "$work/window.ppm" >>"$work/window"
        measure "${bare[@]}" >>"$work/bare"
      else
        measure "${bare[@]}" >>"$work/bare"
        measure "$dump" --window "$file" "$work/window.ppm" >>"$work/window"
        measure "$dump" "$file" "$work/whole.ppm" >>"$work/whole"
      fi
    done
    wt=$(cut -d' ' -f1 "$work/whole" | median)
    pt=$(cut -d' ' -f1 "$work/window" | median)
    bt=$(cut -d' ' -f1 "$work/bare" | median)
    wm=$(cut -d' ' -f2 "$work/whole" | median)
    pm=$(cut -d' ' -f2 "$work/window" | median)
    budget=$(( 16 * 1024 + $(stat -c %s "$file") / 1024 ))
    # The window's picture is the region the window shows; the whole load's
    # pixels there must be the same bytes.
    pamcut -left "$left" -top "$top" -width "$w" -height "$h" "$work/whole.ppm" >"$work/region.ppm"
    region=differs
    cmp -s "$work/region.ppm" "$work/window.ppm" && region=same || failed=1
    dwebp_region=
    if [ "$format" = webp ]; then
      "${bare[@]}"
      cmp -s "$work/region.ppm" "$work/bare.ppm" && dwebp_region=", dwebp -crop's the same" ||
        dwebp_region=", dwebp -crop's differs"
    fi
    awk -v n="$format-${mp}MP" -v wt="$wt" -v pt="$pt" -v bt="$bt" -v wm="$wm" -v pm="$pm" -v b="$budget" \
        -v r="$region$dwebp_region" 'BEGIN {
      printf "%-18s %9.0f %9.0f %9.0f %7.3f %10.1f %10.1f %10.1f  %-8s %-8s %s\n", n, wt, pt, bt, pt / wt,
        wm / 1024, pm / 1024, b / 1024, (pt / wt <= 0.6 ? "time:met" : "time:MISSED"),
        (pm <= b ? "mem:met" : "mem:MISSED"), "region " r }'
  done
done
echo "(ratio: window against whole, goal <= 0.6; bare: dwebp -crop of the part for WebP, libpng's rows for PNG)"
exit "$failed"
