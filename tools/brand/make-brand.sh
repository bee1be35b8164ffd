#!/usr/bin/env bash
# Draws the application's brand images with ImageMagick and writes them into
# src/brand/ (served to the page) and packaging/ (the desktop icon that
# `make install` puts in place, a 256-pixel copy of the application icon):
#
#   icon.png      512 x 512  RGBA  application icon: a page with a "Q" lens on
#                                  the brand gradient
#   logo.png     1100 x 318  RGBA  word mark "Quellin PDF" with the icon, drawn
#                                  light on transparent for the About dialog's
#                                  brand-coloured header
#   arlen.png     800 x 750  RGB   abstract portrait for the About author card
#   donation.png 1090 x 306  RGBA  donation button
#
# The images are committed; run this script again after changing it:
#   bash tools/brand/make-brand.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

command -v convert >/dev/null || { echo "make-brand: ImageMagick (convert) is missing" >&2; exit 1; }
BOLD=$(fc-match -f '%{file}' 'DejaVu Sans:bold')
REGULAR=$(fc-match -f '%{file}' 'DejaVu Sans')

PRIMARY='#1800ad'
PRIMARY_DARK='#10007a'
SECONDARY='#80b4f6'
DEEP='#12006e'
VIOLET='#3d2fd1'

OUT=src/brand
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
# No time stamps or other ancillary chunks, so unchanged drawings give
# unchanged bytes.
PNG_OPTS=(-strip -define png:exclude-chunks=date,time)

# --- icon ---------------------------------------------------------------------
PAGE='M 168,100 L 308,100 L 364,156 L 364,396 Q 364,412 348,412 L 168,412 Q 152,412 152,396 L 152,116 Q 152,100 168,100 Z'
convert -size 512x512 -define gradient:angle=135 "gradient:$VIOLET-$DEEP" \
  \( -size 512x512 xc:none -fill white -draw 'roundrectangle 24,24 487,487 108,108' \) \
  -compose CopyOpacity -composite "$TMP/base.png"
# A soft shadow under the page.
convert -size 512x512 xc:none -fill 'rgba(0,0,40,0.45)' -draw "translate 0,10 path '$PAGE'" \
  -blur 0x12 "$TMP/shadow.png"
convert -size 512x512 xc:none \
  -fill white -draw "path '$PAGE'" \
  -fill "$SECONDARY" -draw 'path "M 308,100 L 308,140 Q 308,156 324,156 L 364,156 Z"' \
  -stroke '#c9dcfb' -strokewidth 14 -fill none \
  -draw 'line 194,152 270,152' -draw 'line 194,184 246,184' \
  -stroke "$PRIMARY" -strokewidth 30 -fill none -draw 'circle 252,292 252,354' \
  -stroke "$PRIMARY_DARK" -strokewidth 34 -draw 'line 292,334 330,374' \
  -stroke none -fill "$PRIMARY_DARK" -draw 'circle 330,374 330,391' \
  "$TMP/page.png"
convert "$TMP/base.png" "$TMP/shadow.png" -compose Over -composite \
  "$TMP/page.png" -compose Over -composite "${PNG_OPTS[@]}" "PNG32:$OUT/icon.png"

# --- word mark ------------------------------------------------------------------
convert -background none -font "$BOLD" -pointsize 128 \
  -fill white label:'Quellin' \( -size 36x1 xc:none +size \) -fill "$SECONDARY" label:'PDF' +append "$TMP/name.png"
convert -background none -font "$REGULAR" -pointsize 36 -kerning 3 \
  -fill 'rgba(255,255,255,0.78)' label:'SIMPLE · LIGHTWEIGHT · PDF VIEWER' "$TMP/tagline.png"
convert "$TMP/name.png" "$TMP/tagline.png" -background none -gravity west -splice 0x0 \
  -append -resize '770x230>' "$TMP/words.png"
convert -size 1100x318 xc:none \
  \( "$OUT/icon.png" -resize 250x250 \) -gravity west -geometry +18+0 -compose Over -composite \
  "$TMP/words.png" -gravity west -geometry +300+0 -compose Over -composite \
  "${PNG_OPTS[@]}" "PNG32:$OUT/logo.png"

# --- portrait -------------------------------------------------------------------
# Abstract: a head and shoulders in flat shapes over the brand gradient, with a
# few translucent circles; the About card crops it to a centred circle.
convert -size 800x750 -define gradient:angle=160 "gradient:$SECONDARY-$VIOLET" \
  -fill 'rgba(255,255,255,0.12)' -draw 'circle 130,140 130,260' -draw 'circle 690,600 690,760' \
  -fill 'rgba(16,0,122,0.18)' -draw 'circle 680,150 680,210' \
  -fill "$PRIMARY_DARK" -draw 'ellipse 400,800 290,250 0,360' \
  -fill '#f2f4fb' -draw 'path "M 330,560 L 400,640 L 470,560 Z"' \
  -fill '#e3b58f' -draw 'roundrectangle 362,420 438,560 20,20' \
  -fill '#eec39c' -draw 'circle 400,330 400,476' \
  -fill '#2a1f4f' -draw 'path "M 252,338 Q 246,178 400,172 Q 560,176 550,330 Q 520,250 420,240 Q 300,246 252,338 Z"' \
  -alpha off "${PNG_OPTS[@]}" "PNG24:$OUT/arlen.png"

# --- donation button ---------------------------------------------------------------
convert -size 1090x306 -define gradient:angle=90 'gradient:#ffd36b-#ffad42' \
  \( -size 1090x306 xc:none -fill white -draw 'roundrectangle 0,0 1089,305 70,70' \) \
  -compose CopyOpacity -composite "$TMP/donate-base.png"
convert "$TMP/donate-base.png" -compose Over \
  -font "$BOLD" -pointsize 190 -fill '#e0245e' -gravity center -annotate -340-10 '♥' \
  -pointsize 150 -fill "$PRIMARY_DARK" -annotate +105+0 'Donate' \
  "${PNG_OPTS[@]}" "PNG32:$OUT/donation.png"

# --- desktop icon -----------------------------------------------------------------
convert "$OUT/icon.png" -resize 256x256 "${PNG_OPTS[@]}" PNG32:packaging/app.quellin.Pdf.png

file "$OUT"/*.png packaging/app.quellin.Pdf.png
