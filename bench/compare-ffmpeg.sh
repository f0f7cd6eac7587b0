#!/usr/bin/env bash
# Whole processes against FFmpeg: `effects render` beside FFmpeg's xfade
# making the same frames from the same two pictures, and each output format
# beside FFmpeg's encoder for it.
#
#   bench/compare-ffmpeg.sh [--effects PATH] [--runs N] [--format-runs N] [--markdown FILE]
#     --effects PATH     the effects tool (default: build/release/cli/effects)
#     --runs N           runs of each side per transition pair (default 7)
#     --format-runs N    runs of each side per output format (default 3; 0 skips them)
#     --markdown FILE    also append the tables to FILE
#
# The pictures: two PNGs of each size (1920x1080, 3840x2160) made by FFmpeg, its testsrc2 pattern and
# a solid colour. Runs alternate, ours then FFmpeg's; each figure is the
# median of the runs: wall time, CPU time (user + system) and peak resident
# memory, from wait4() (bench/timed_runs.py).
#
# Transition pairs: 60 frames (v = 0 .. 59 of m = 59), raw RGBA to /dev/null,
# against xfade over two seconds at 30 fps (60 frames, FFmpeg's default
# threads): slideleft vs 53, wipeleft vs 10, zoomin vs 41, squeezeh vs 60.
# xfade moves and scales its pictures by the nearest pixel, so the pairs run
# first with --filter nearest (the same work), then at our default filter,
# smooth (slides on fractions of a pixel averaged across, zooms bilinear).
# Output formats: effect 53's 61 frames (v = 0 .. 60) at 1920x1080 against
# xfade's slideleft encoded by FFmpeg: a PNG sequence (FFmpeg's png encoder),
# animated WebP at quality 90 (libwebp_anim), also of two photographs (scikit-image's
# rocket and coffee, when installed, scaled to 1920x1080 by FFmpeg, their colour
# profiles dropped: we would convert profiled pixels to sRGB and FFmpeg would not,
# and the two would encode different frames) with each file's size and PSNR against
# the frames it was made from (bench/webp_psnr.py), and, from 3840x2160 pictures,
# y4m 4:4:4 (yuv4mpegpipe).
set -euo pipefail
cd "$(dirname "$0")/.."

effects=build/release/cli/effects
runs=7
format_runs=3
markdown=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --effects) effects=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --format-runs) format_runs=$2; shift 2 ;;
    --markdown) markdown=$2; shift 2 ;;
    *) echo "compare-ffmpeg.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -x "$effects" ]] || { echo "compare-ffmpeg.sh: no effects tool at $effects (build the release preset)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "compare-ffmpeg.sh: ffmpeg is not installed (scripts/install-deps --test-tools)" >&2; exit 1; }

# Debian's python3, with NumPy and the tools' modules, before any other on the PATH.
python=/usr/bin/python3
[[ -x "$python" ]] || python=python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 1920x1080 3840x2160; do
  ffmpeg -v error -f lavfi -i "testsrc2=s=$size" -frames:v 1 "$work/old-$size.png"
  ffmpeg -v error -f lavfi -i "color=c=0x2a6fb8:s=$size" -frames:v 1 "$work/new-$size.png"
done
photos=/usr/lib/python3/dist-packages/skimage/data
if [[ -f "$photos/rocket.jpg" && -f "$photos/coffee.png" ]]; then
  ffmpeg -v error -i "$photos/rocket.jpg" -vf "scale=1920:1080,sidedata=mode=delete:type=ICC_PROFILE" "$work/old-photo.png"
  ffmpeg -v error -i "$photos/coffee.png" -vf "scale=1920:1080,sidedata=mode=delete:type=ICC_PROFILE" "$work/new-photo.png"
fi
hd=("$work/old-1920x1080.png" "$work/new-1920x1080.png")
uhd=("$work/old-3840x2160.png" "$work/new-3840x2160.png")

md_args=()
if [[ -n "$markdown" ]]; then md_args=(--markdown "$markdown"); fi
header() {
  [[ -n "$markdown" ]] || return 0
  printf '\n%s\n\n| %s | ours: wall | CPU | peak | FFmpeg: wall | CPU | peak | FFmpeg / ours: wall | CPU | memory |\n|:---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n' \
    "$1" "$2" >>"$markdown"
}

# theirs=(FFmpeg's xfade $1 over $2 frames at 30 fps between the two pictures
# of size $3 (or "photo": the photographs), then the output arguments that follow).
xfade() {
  local transition=$1 frames=$2 size=$3
  shift 3
  theirs=(ffmpeg -v error -y -loop 1 -framerate 30 -i "$work/old-$size.png" -loop 1 -framerate 30 -i "$work/new-$size.png"
    -filter_complex "[0:v][1:v]xfade=transition=$transition:duration=$(awk "BEGIN { print $frames / 30 }"):offset=0"
    -frames:v "$frames" "$@")
}

for filter in nearest smooth; do
  header "### effects render --filter $filter against FFmpeg's xfade: 60 frames of 1920x1080, raw RGBA to /dev/null (medians of $runs runs)" "pair"
  for pair in slideleft:53 wipeleft:10 zoomin:41 squeezeh:60; do
    transition=${pair%%:*}
    effect=${pair##*:}
    xfade "$transition" 60 1920x1080 -f rawvideo -pix_fmt rgba -
    "$python" bench/timed_runs.py --runs "$runs" --name "$transition vs $effect" "${md_args[@]}" \
      --ours "$effects" render "${hd[@]}" --effect "$effect" --filter "$filter" --frames 59 -q --format rgba -o - \
      --theirs "${theirs[@]}"
  done
done

header "### MP4 (libx264, preset medium, CRF 23) against FFmpeg's xfade encoding the same: 60 frames of 1920x1080 (medians of $runs runs)" "pair"
for pair in slideleft:53 wipeleft:10 zoomin:41 squeezeh:60; do
  transition=${pair%%:*}
  effect=${pair##*:}
  xfade "$transition" 60 1920x1080 -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -y "$work/theirs.mp4"
  "$python" bench/timed_runs.py --runs "$runs" --name "$transition vs $effect, mp4" "${md_args[@]}" \
    --ours "$effects" render "${hd[@]}" --effect "$effect" --filter nearest --frames 59 -q -y --preset medium --crf 23 \
      -o "$work/ours.mp4" \
    --theirs "${theirs[@]}"
done

[[ "$format_runs" -gt 0 ]] || exit 0
header "### Output formats: effect 53 (--filter nearest) against xfade slideleft, 61 frames (medians of $format_runs runs)" "format"
mkdir -p "$work/ours" "$work/theirs"
xfade slideleft 61 1920x1080 -f image2 "$work/theirs/f%03d.png"
"$python" bench/timed_runs.py --runs "$format_runs" --name "PNG sequence 1920x1080" "${md_args[@]}" \
  --ours "$effects" render "${hd[@]}" --effect 53 --filter nearest --frames 60 -q -y -o "$work/ours/f%03d.png" \
  --theirs "${theirs[@]}"
# Animated WebP of the pictures of size $1 ($2 names them): times, then
# each file's size and PSNR against the frames it was made from, and the size
# of FFmpeg's encoder given our frames (the encoders alone, on the same frames).
webp_lines=()
webp_case() {
  local size=$1 name=$2
  local pictures=("$work/old-$size.png" "$work/new-$size.png")
  xfade slideleft 61 "$size" -c:v libwebp_anim -quality 90 -loop 0 "$work/theirs.webp"
  "$python" bench/timed_runs.py --runs "$format_runs" --name "animated WebP of $name, quality 90" "${md_args[@]}" \
    --ours "$effects" render "${pictures[@]}" --effect 53 --filter nearest --frames 60 -q -y --quality 90 \
      -o "$work/ours.webp" \
    --theirs "${theirs[@]}"
  local ours_size theirs_size ours_psnr theirs_psnr
  ours_size=$(stat -c %s "$work/ours.webp")
  theirs_size=$(stat -c %s "$work/theirs.webp")
  ours_psnr=$("$effects" render "${pictures[@]}" --effect 53 --filter nearest --frames 60 -q --format rgba -o - |
    "$python" bench/webp_psnr.py "$work/ours.webp" 1920x1080)
  xfade slideleft 61 "$size" -f rawvideo -pix_fmt rgba -
  theirs_psnr=$("${theirs[@]}" | "$python" bench/webp_psnr.py "$work/theirs.webp" 1920x1080)
  "$effects" render "${pictures[@]}" --effect 53 --filter nearest --frames 60 -q --format rgba -o - |
    ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i - -c:v libwebp_anim -quality 90 -loop 0 \
      "$work/same.webp"
  local same_size
  same_size=$(stat -c %s "$work/same.webp")
  webp_lines+=("Animated WebP of $name: ours $ours_size bytes, $ours_psnr dB; FFmpeg's $theirs_size bytes, \
$theirs_psnr dB (ours / FFmpeg's size: $(awk "BEGIN { printf \"%.3f\", $ours_size / $theirs_size }"), PSNR \
$(awk "BEGIN { printf \"%+.2f\", $ours_psnr - $theirs_psnr }") dB); FFmpeg's encoder on our frames: $same_size bytes \
(ours / that: $(awk "BEGIN { printf \"%.3f\", $ours_size / $same_size }")).")
}
webp_case 1920x1080 "testsrc2 and a colour, 1920x1080"
if [[ -f "$work/old-photo.png" ]]; then webp_case photo "two photographs, 1920x1080"; fi
xfade slideleft 61 3840x2160 -pix_fmt yuv444p -f yuv4mpegpipe -
"$python" bench/timed_runs.py --runs "$format_runs" --name "y4m 4:4:4 3840x2160 to /dev/null" "${md_args[@]}" \
  --ours "$effects" render "${uhd[@]}" --effect 53 --filter nearest --frames 60 -q -o - \
  --theirs "${theirs[@]}"
for line in "${webp_lines[@]}"; do
  echo "$line"
  [[ -z "$markdown" ]] || printf '\n%s\n' "$line" >>"$markdown"
done
