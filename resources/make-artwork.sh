#!/usr/bin/env bash
# Regenerates the program's artwork with ImageMagick: the maker's mark, the donate button and
# the application icons. Edit the drawing commands and run it again; the build picks the
# files up from this folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
font="$here/DejaVuSans.ttf"
command -v convert >/dev/null || { echo "ImageMagick's convert is needed" >&2; exit 1; }

# Maker's mark: 60 x 49, 8-bit RGB without alpha, a white "H" inside a white ring on black.
convert -size 60x49 xc:black -fill none -stroke white -strokewidth 3 \
    -draw "circle 30,24.5 30,5" \
    -stroke none -fill white \
    -draw "rectangle 20,14 24,35" -draw "rectangle 36,14 40,35" -draw "rectangle 24,22 36,26" \
    -define png:color-type=2 -depth 8 PNG24:"$here/logo_halvane.png"

# Donate button: 192 x 42 RGBA, a rounded orange face with the word Donate.
convert -size 192x42 xc:none -fill '#f39c12' -stroke '#c56a00' -strokewidth 2 \
    -draw "roundrectangle 1,1 190,40 18,18" \
    -stroke none -fill '#3b1d00' -font "$font" -pointsize 22 -gravity center \
    -annotate +0+0 "Donate" \
    -define png:color-type=6 -depth 8 PNG32:"$here/PaypalButton.png"

# Application icons: a red record dot over three meter bars, on a dark blue rounded square.
mkdir -p "$here/icons"
convert -size 256x256 xc:none -fill '#182947' -draw "roundrectangle 8,8 247,247 40,40" \
    -fill '#008000' -draw "rectangle 40,150 72,216" \
    -fill '#ffff00' -draw "rectangle 88,110 120,216" \
    -fill '#ff0000' -draw "rectangle 136,70 168,216" \
    -fill '#ff3030' -draw "circle 200,72 200,40" \
    -depth 8 PNG32:"$here/icons/brivel-recorder-256.png"
for size in 16 32 48; do
    convert "$here/icons/brivel-recorder-256.png" -resize "${size}x${size}" \
        -depth 8 PNG32:"$here/icons/brivel-recorder-${size}.png"
done
