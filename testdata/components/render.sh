#!/usr/bin/env bash
# Renders the look fixtures with Debian's headless Chromium (and fonts-dejavu-core)
# at device scales 1 and 2, and re-encodes the first with ImageMagick in ways that
# keep its pixels, so the look tests read pictures made by other programs.
#   render.sh [OUT]   writes looks@1.png, looks@2.png and the re-encodings to OUT
#                     (default: this folder)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here}
mkdir -p "$out"
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
for scale in 1 2; do
  chromium --headless "${sandbox[@]}" --user-data-dir="$profile" --disable-gpu --force-color-profile=srgb --hide-scrollbars \
    --force-device-scale-factor="$scale" --window-size=400,320 --screenshot="$out/looks@$scale.png" \
    "file://$here/looks.html" >/dev/null 2>&1
done
[ "$out" = "$here" ] || exit 0
# Every re-encoding but the JPEG keeps the pixels: the 16-bit copy of the whole page,
# a palette copy of its top (boxes and card: fewer than 256 colours), and that top
# in grey as an RGB and as a grey PNG. The JPEG copy keeps its .png name.
im=/usr/bin/convert
$im looks@1.png PNG48:looks@1-16bit.png
$im looks@1.png -crop 400x170+0+0 +repage PNG8:looks@1-top-palette.png
$im looks@1.png -crop 400x170+0+0 +repage -colorspace Gray PNG24:looks@1-top-grey-rgb.png
$im looks@1.png -crop 400x170+0+0 +repage -colorspace Gray -define png:color-type=0 -depth 8 looks@1-top-grey.png
$im looks@1.png -quality 95 JPEG:looks@1-jpeg.png
