#!/usr/bin/env bash
# Redraws the window's pictures with ImageMagick: the background (185 x 90,
# 24-bit, a pale pink-and-white soft pattern) and the program icon (16 to 128
# px, 32-bit, as PNGs for the window and one .ico for the Windows program).
set -euo pipefail
cd "$(dirname "$0")"
FONT=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc

convert -seed 11 -size 185x90 plasma:grey50-grey50 -colorspace Gray -blur 0x5 -auto-level \
  -colorspace sRGB +level-colors "#ffc4d8","#ffffff" -type TrueColor -depth 8 PNG24:background.png

big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT
convert -size 128x128 gradient:"#f48fb1"-"#c2185b" \
  \( -size 128x128 xc:black -fill white -draw "roundrectangle 4,4 123,123 22,22" \) \
  -alpha off -compose CopyOpacity -composite -compose over \
  -fill white -font "$FONT" -pointsize 84 -gravity center -annotate +0+2 "库" \
  -fill none -stroke "#ffffffa0" -strokewidth 3 -draw "roundrectangle 10,10 117,117 17,17" "PNG32:$big"
sizes=(16 24 32 48 64 72 96 128)
for s in "${sizes[@]}"; do convert "$big" -filter Lanczos -resize "${s}x${s}" "PNG32:icon-$s.png"; done
convert $(printf "icon-%s.png " "${sizes[@]}") StockImport.ico
