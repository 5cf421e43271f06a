#!/usr/bin/env bash
# Draws the application icon (a paper tile with the stamp character in the serif
# demonstration font and the accent dot) and writes every size the packaging
# needs: public/app-icon.png (1024), icons/icon.png, icons/icon.ico, icons/icon.icns.
# Needs: imagemagick, icnsutils; run tools/demo-fonts/make_demo_fonts.py first.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
convert=/usr/bin/convert
font="$here/public/demo/demo-serif.ttf"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$convert" -size 1024x1024 xc:none \
    -fill '#292923' -draw 'roundrectangle 64,64 959,959 190,190' \
    -fill '#f5f3ee' -font "$font" -pointsize 600 -gravity center -annotate +0-20 '字' \
    -fill '#de5a37' -draw 'circle 815,210 815,258' \
    -depth 8 -strip -define png:exclude-chunks=date,time "PNG32:$work/1024.png"

for size in 16 24 32 48 64 128 256 512; do
    "$convert" "$work/1024.png" -resize "${size}x${size}" -depth 8 -strip \
        -define png:exclude-chunks=date,time "PNG32:$work/$size.png"
done

mkdir -p "$here/icons"
cp "$work/1024.png" "$here/public/app-icon.png"
cp "$work/512.png" "$here/icons/icon.png"
# The window icon group: 16, 24, 32, 48, 64 and 256 px, each stored as PNG.
"$convert" "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" \
    "$work/256.png" -define icon:format=png "$here/icons/icon.ico"
png2icns "$here/icons/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" \
    "$work/128.png" "$work/256.png" "$work/512.png" "$work/1024.png" >/dev/null
