#!/usr/bin/env bash
# Draws the page pictures in public/images/ from gradients and simple shapes in the palette of the design
# tokens (warm grounds, saffron, amber, ink). The results are committed; run this again only to change them.
# Needs ImageMagick with WebP support.
set -euo pipefail
cd "$(dirname "$0")/../public/images"

# scene NAME WIDTH HEIGHT SKY_TOP SKY_BOTTOM GLOW GLOW_X GLOW_Y GLOW_R HILL_FAR HILL_MID HILL_NEAR [STARS]
scene() {
  local name=$1 w=$2 h=$3 top=$4 bottom=$5 glow=$6 gx=$7 gy=$8 gr=$9 far=${10} mid=${11} near=${12} stars=${13:-0}
  local tmp
  tmp=$(mktemp -d)
  convert -size "${w}x${h}" "gradient:${top}-${bottom}" "$tmp/sky.png"
  # A soft glow (sun or moon) with a wide halo.
  convert -size "${w}x${h}" xc:none -fill "${glow}" -draw "circle ${gx},${gy} $((gx + gr)),${gy}" -blur 0x6 "$tmp/disc.png"
  convert -size "${w}x${h}" xc:none -fill "${glow}" -draw "circle ${gx},${gy} $((gx + gr * 4)),${gy}" \
    -channel A -evaluate multiply 0.35 +channel -blur 0x120 "$tmp/halo.png"
  # Three rolling ridges, far to near, drawn as smooth paths across the width.
  local y1=$((h * 62 / 100)) y2=$((h * 72 / 100)) y3=$((h * 84 / 100))
  convert -size "${w}x${h}" xc:none \
    -fill "${far}" -draw "path 'M 0,${y1} C $((w / 4)),$((y1 - h / 9)) $((w / 2)),$((y1 + h / 14)) ${w},$((y1 - h / 12)) L ${w},${h} L 0,${h} Z'" \
    -blur 0x3 "$tmp/far.png"
  convert -size "${w}x${h}" xc:none \
    -fill "${mid}" -draw "path 'M 0,$((y2 - h / 20)) C $((w / 3)),$((y2 + h / 12)) $((w * 2 / 3)),$((y2 - h / 8)) ${w},${y2} L ${w},${h} L 0,${h} Z'" \
    -blur 0x2 "$tmp/mid.png"
  convert -size "${w}x${h}" xc:none \
    -fill "${near}" -draw "path 'M 0,${y3} C $((w / 5)),$((y3 - h / 10)) $((w * 3 / 5)),$((y3 + h / 16)) ${w},$((y3 - h / 14)) L ${w},${h} L 0,${h} Z'" \
    -blur 0x1 "$tmp/near.png"
  local layers=("$tmp/sky.png" "$tmp/halo.png" "$tmp/disc.png")
  if [ "$stars" -gt 0 ]; then
    local draw="" i x y
    RANDOM=$stars
    for ((i = 0; i < 140; i++)); do
      x=$((RANDOM % w)); y=$((RANDOM % (h / 2)))
      draw+="circle $x,$y $((x + 1 + RANDOM % 2)),$y "
    done
    convert -size "${w}x${h}" xc:none -fill "#f4f1ea" -draw "$draw" -channel A -evaluate multiply 0.7 +channel "$tmp/stars.png"
    layers+=("$tmp/stars.png")
  fi
  layers+=("$tmp/far.png" "$tmp/mid.png" "$tmp/near.png")
  convert "${layers[@]}" -background none -flatten \
    -attenuate 0.25 +noise Gaussian -quality 80 -define webp:method=6 "${name}.webp"
  rm -rf "$tmp"
}

#     name             w    h   sky top   sky bottom glow      gx   gy  gr  far       mid       near      stars
scene welcome          1536 864 "#2a2320" "#de8259" "#f4d9b0" 1080 430 70 "#b5623f" "#7a3f2a" "#3a221b"
scene history          1536 768 "#e9e4da" "#f7f7f4" "#f1d8bd" 1200 250 60 "#d9cbb8" "#c7b49b" "#a8937a"
scene prompts          1536 768 "#1e1b22" "#8e4f3c" "#e8a23d" 980  430 55 "#6b3b2e" "#46291f" "#241512"
scene scratchpad       1536 768 "#3b3029" "#c98a2b" "#f4e3c1" 1150 340 65 "#8a5a2b" "#5e3d22" "#2f1f15"
scene teach            1536 768 "#f1e3cf" "#de8259" "#fff4e0" 400  300 80 "#c97a57" "#a65b3e" "#6e3a28"
scene dictate-morning  1536 768 "#3e3d4a" "#e8a07a" "#ffe1b8" 420  470 60 "#9c6a5a" "#6c4a44" "#3b2a2a"
scene dictate-day      1536 768 "#f7efe2" "#eec9a5" "#fffaf0" 760  160 70 "#d9a47f" "#b97f5c" "#8a5a40"
scene dictate-evening  1536 768 "#2c2230" "#de8259" "#f0b661" 1180 450 75 "#9a4b35" "#5f2f24" "#2a1714"
scene dictate-night    1536 768 "#0e0c0a" "#221f1a" "#ece7dc" 1230 170 38 "#2a2620" "#1c1915" "#100e0c" 7
