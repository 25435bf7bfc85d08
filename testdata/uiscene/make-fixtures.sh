#!/usr/bin/env bash
# Remakes the picture fixtures of the uiscene tests with ImageMagick and cwebp
# (Debian packages imagemagick and webp), so that what our header readers,
# decoders and compositing are checked against comes from other programs.
#   pictures/: one small picture per format and colour model, each with a
#              .rgba file of ImageMagick's own 8-bit RGBA decoding of it.
#   compose/:  the tiles of compose/scene.json and ImageMagick's composites
#              of them at the two scroll positions the test uses.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
im=/usr/bin/convert

rm -rf pictures compose
mkdir -p pictures compose
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 7 by 5 picture in which every pixel differs, and an alpha ramp for it.
$im -size 7x5 xc: -channel R -fx 'i/w' -channel G -fx 'j/h' -channel B -fx '1-(i+j)/(w+h)' +channel \
  -depth 8 "$tmp/base.png"
$im -size 7x5 gradient:white-'#202020' -rotate 0 "$tmp/ramp.png"
$im "$tmp/base.png" "$tmp/ramp.png" -alpha off -compose CopyOpacity -composite "$tmp/alpha.png"

cd pictures
$im "$tmp/base.png" -colorspace Gray -define png:color-type=0 -depth 8 png-gray.png
$im "$tmp/base.png" -colorspace Gray -define png:color-type=0 -depth 16 png-gray16.png
$im "$tmp/base.png" PNG24:png-rgb.png
$im "$tmp/base.png" PNG48:png-rgb16.png
$im "$tmp/base.png" -colors 16 PNG8:png-palette.png
$im "$tmp/alpha.png" -colorspace Gray -define png:color-type=4 -depth 8 png-gray-alpha.png
$im "$tmp/alpha.png" PNG32:png-rgba.png
$im "$tmp/alpha.png" PNG64:png-rgba16.png
$im "$tmp/base.png" -interlace PNG PNG24:png-interlaced.png
# A grey picture with a transparent grey (tRNS), which ImageMagick does not write:
# the chunk goes in after IHDR.
python3 - png-gray.png png-gray-trns.png <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
body = b'tRNS' + struct.pack('>H', 0x80)
chunk = struct.pack('>I', 2) + body + struct.pack('>I', zlib.crc32(body))
open(sys.argv[2], 'wb').write(data[:33] + chunk + data[33:])
PY
$im "$tmp/base.png" -quality 95 jpeg-ycbcr.jpg
$im "$tmp/base.png" -colorspace Gray -quality 95 jpeg-gray.jpg
$im "$tmp/base.png" -colorspace CMYK -quality 95 jpeg-cmyk.jpg
$im "$tmp/base.png" -interlace JPEG -quality 95 jpeg-progressive.jpg
$im "$tmp/alpha.png" -channel A -threshold 50% +channel gif.gif
$im "$tmp/base.png" -colors 256 -compress None BMP3:bmp-8.bmp
$im "$tmp/base.png" -type TrueColor BMP3:bmp-24.bmp
$im "$tmp/alpha.png" -type TrueColorAlpha bmp-32.bmp
cwebp -quiet -q 95 "$tmp/base.png" -o webp-lossy.webp
cwebp -quiet -lossless "$tmp/alpha.png" -o webp-lossless.webp
cwebp -quiet -q 95 "$tmp/alpha.png" -o webp-alpha.webp
for f in *.png *.jpg *.gif *.bmp *.webp; do
  $im "$f" -depth 8 "rgba:$f.rgba"
done
cd ..

# Tiles of the compose scene: an opaque page of two pictures, a list with
# half-transparent pictures scrolling inside it, and a palette bar with a
# transparent entry that sticks to the top of the page.
cd compose
$im -size 60x50 gradient:'#d02010'-'#1030c0' PNG24:p0.png
$im -size 60x50 gradient:'#10a040'-'#e0d020' -rotate 0 PNG24:p1.png
$im -size 30x60 xc: -channel R -fx 'i/w' -channel G -fx 'j/h' -channel B -fx '0.5' -channel A -fx '0.25+0.7*j/h' \
  +channel PNG32:l0.png
$im -size 30x60 xc: -channel R -fx '1-j/h' -channel G -fx '0.3' -channel B -fx 'i/w' -channel A -fx '0.9-0.6*i/w' \
  +channel PNG32:l1.png
$im -size 60x8 xc:'#2040ff' -fill '#ffff00' -draw 'rectangle 0,0 19,7' -alpha set \
  \( -size 10x8 xc:none \) -geometry +50+0 -compose Copy -composite PNG8:b0.png
sha() { sha256sum "$1" | cut -c1-64; }
cat > scene.json <<JSON
{
  "schema": "tandrel.ui-scene/1",
  "viewport": {"w": 60, "h": 40, "scale": 2},
  "layers": [
    {"id": "page", "box": {"x": 0, "y": 0, "w": 60, "h": 40}, "content": {"w": 60, "h": 100},
     "tiles": [{"sha256": "$(sha p0.png)", "x": 0, "y": 0, "w": 60, "h": 50},
               {"sha256": "$(sha p1.png)", "x": 0, "y": 50, "w": 60, "h": 50}]},
    {"id": "list", "parent": "page", "box": {"x": 10, "y": 20, "w": 30, "h": 40},
     "content": {"w": 30, "h": 120},
     "tiles": [{"sha256": "$(sha l0.png)", "x": 0, "y": 0, "w": 30, "h": 60, "alpha": true},
               {"sha256": "$(sha l1.png)", "x": 0, "y": 60, "w": 30, "h": 60, "alpha": true}]},
    {"id": "bar", "parent": "page", "box": {"x": 0, "y": 0, "w": 60, "h": 8},
     "sticky": {"top": 0, "within": {"x": 0, "y": 0, "w": 60, "h": 100}},
     "tiles": [{"sha256": "$(sha b0.png)", "x": 0, "y": 0, "w": 60, "h": 8, "alpha": true}]}
  ]
}
JSON
# As captured: page at 0, list at 0, bar at the top. The list's clip is
# (10, 20, 30, 20): the rows of l0 below 20 do not show.
$im -size 60x40 xc:none \
  p0.png -geometry +0+0 -composite \
  \( l0.png -crop 30x20+0+0 +repage \) -geometry +10+20 -composite \
  b0.png -geometry +0+0 -composite \
  PNG32:captured.png
# Page at y 35.5, which paints at 36; list at y 50. p0 shows its rows 36..49
# at the top, p1 its rows 0..25 below; the list's box lands at y -16, so its
# clip is (10, 0, 30, 24) and l1's rows 6..29 fill it; the bar sticks at the
# page's offset and so stays at the top of the screen.
$im -size 60x40 xc:none \
  \( p0.png -crop 60x14+0+36 +repage \) -geometry +0+0 -composite \
  \( p1.png -crop 60x26+0+0 +repage \) -geometry +0+14 -composite \
  \( l1.png -crop 30x24+0+6 +repage \) -geometry +10+0 -composite \
  b0.png -geometry +0+0 -composite \
  PNG32:scrolled.png
