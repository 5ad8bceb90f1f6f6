#!/usr/bin/env bash
# Renders one photograph with each of the ten media through `brushfold4 -no-ui`, 8-bit JPEG and
# 16-bit TIFF, and the same files with ImageMagick's `-paint 4` and its plain decode and encode,
# then prints wall time, peak memory and the ratios ours / `-paint 4` and ours / decode-and-encode.
#
#   tools/compare-peers.sh PHOTO
#
# A photograph below 24 megapixels is scaled up to 24 first, so that the figures are those of a
# current camera's file. Nothing is built here: build the program first (./run.sh or cmake).
# The photograph is never changed; every file the runs write lies in a private temporary folder
# that is removed on exit.
set -euo pipefail

usage() {
  echo "usage: $0 PHOTO" >&2
  echo "  Renders PHOTO (any format ImageMagick reads) with each medium through brushfold4 -no-ui" >&2
  echo "  and with ImageMagick, and prints wall time, peak memory and their ratios." >&2
}

if [ $# -ne 1 ]; then
  usage
  exit 2
fi
case "$1" in
  -h | --help)
    usage
    exit 0
    ;;
esac
photo=$1
if [ ! -f "$photo" ] || [ ! -r "$photo" ]; then
  echo "error: cannot read the photograph '$photo'." >&2
  exit 2
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
program=$repo/build/bin/brushfold4
if [ ! -x "$program" ]; then
  echo "error: $program is missing: build it first with ./run.sh, or with" >&2
  echo "  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build" >&2
  exit 1
fi

# ImageMagick and GNU time, each only when missing, as the build's own packages are installed.
"$repo/tools/install-deps.sh" imagemagick time
# The packaged binaries by their full paths: a `convert` earlier on PATH may be something else.
convert=/usr/bin/convert
identify=/usr/bin/identify
gnutime=/usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-peers.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The photograph's own name never reaches ImageMagick, which would read options, frame indices
# or format prefixes in it: the tools only ever see paths inside $work.
cp -- "$photo" "$work/original"

target_pixels=24000000
size=$("$identify" -format '%w %h' "$work/original[0]" 2>/dev/null) || {
  echo "error: ImageMagick cannot read '$photo' as a picture." >&2
  exit 1
}
read -r width height <<<"$size"
resize=()
if [ $((width * height)) -lt $target_pixels ]; then
  resize=(-resize "${target_pixels}@")
fi
"$convert" "$work/original[0]" "${resize[@]}" -quality 92 "$work/photo8.jpg"
"$convert" "$work/original[0]" "${resize[@]}" -depth 16 -compress none "$work/photo16.tif"
read -r width16 height16 <<<"$("$identify" -format '%w %h' "$work/photo16.tif")"

megapixels() { awk -v w="$1" -v h="$2" 'BEGIN { printf "%.1f", w * h / 1e6 }'; }
echo "Photograph: $photo, ${width}x${height} ($(megapixels "$width" "$height") MP)"
if [ ${#resize[@]} -ne 0 ]; then
  echo "It is below 24 MP: the runs use a copy scaled up to ${width16}x${height16}" \
    "($(megapixels "$width16" "$height16") MP)."
fi
echo "8-bit runs read and write a JPEG, 16-bit runs an uncompressed TIFF."
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes)"
echo

# Each medium with a factory setting of its own: the first one by file name, as the headless
# render benchmark takes it.
media=(
  "Oil Paint|City|Rough Sketch"
  "Impasto|Landscapes|Palette Knife"
  "Pastel|Landscapes|Oil Pastel"
  "Pointillism|City|Evening Dots"
  "Color Pencil|Landscapes|Bright Pencils"
  "Pencil Sketch|City|Hatched Sketch"
  "Pen & Ink|City|Cross Hatch"
  "Watercolor|City|Dry Brush"
  "Comics|City|Noir"
  "Stylize|City|Line Art"
)

# Runs a command under GNU time; prints "seconds kilobytes", or "failed" with the command's own
# messages on standard error.
measure() {
  local out=$work/time.txt log=$work/run.log
  if "$gnutime" -f '%e %M' -o "$out" "$@" >"$log" 2>&1; then
    cat "$out"
  else
    echo "failed"
    echo "  $(basename "$1") failed:" >&2
    sed 's/^/    /' "$log" >&2
  fi
}

declare -A paint decode
for depth in 8 16; do
  if [ "$depth" = 8 ]; then suffix=jpg; else suffix=tif; fi
  input=$work/photo$depth.$suffix
  paint[$depth]=$(measure "$convert" "$input" -paint 4 "$work/paint.$suffix")
  decode[$depth]=$(measure "$convert" "$input" "$work/copy.$suffix")
done

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "failed" || b == "failed" || b <= 0) print "-"; else printf "%.2f", a / b }'
}

row() {
  # name depth "seconds kilobytes"
  local name=$1 depth=$2 result=$3 seconds kb
  if [ "$result" = failed ]; then
    printf '%-32s %6s %8s %8s  %9s %9s  %9s %9s\n' "$name" "$depth-bit" failed - - - - -
    return
  fi
  read -r seconds kb <<<"$result"
  local mb paint_s paint_kb decode_s decode_kb
  mb=$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')
  read -r paint_s paint_kb <<<"${paint[$depth]/failed/failed failed}"
  read -r decode_s decode_kb <<<"${decode[$depth]/failed/failed failed}"
  printf '%-32s %6s %8.2f %8s  %9s %9s  %9s %9s\n' "$name" "$depth-bit" "$seconds" "$mb" \
    "$(ratio "$seconds" "$paint_s")" "$(ratio "$kb" "$paint_kb")" \
    "$(ratio "$seconds" "$decode_s")" "$(ratio "$kb" "$decode_kb")"
}

printf '%-32s %6s %8s %8s  %19s  %19s\n' "" "" "wall" "peak" "ours / -paint 4" "ours / decode+encode"
printf '%-32s %6s %8s %8s  %9s %9s  %9s %9s\n' "run" "depth" "s" "MB" "time" "memory" "time" "memory"
status=0
for entry in "${media[@]}"; do
  IFS='|' read -r name category setting <<<"$entry"
  for depth in 8 16; do
    if [ "$depth" = 8 ]; then suffix=jpg; else suffix=tif; fi
    # The program replaces the file it renders: each run gets a fresh copy.
    run=$work/render.$suffix
    cp -- "$work/photo$depth.$suffix" "$run"
    result=$(measure "$program" -no-ui "-s:Factory|$category|$setting" "$run")
    [ "$result" = failed ] && status=1
    row "$name ($setting)" "$depth" "$result"
  done
done
for depth in 8 16; do
  row "ImageMagick -paint 4" "$depth" "${paint[$depth]}"
  row "ImageMagick decode+encode" "$depth" "${decode[$depth]}"
  [ "${paint[$depth]}" = failed ] && status=1
  [ "${decode[$depth]}" = failed ] && status=1
done
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
