#!/usr/bin/env bash
# Renders the icons from their SVG source (needs rsvg-convert, Debian package librsvg2-bin):
# the 48 px window icon of the resource tree, the PNG sizes of the desktop icon theme and the
# Windows icon made of them (needs icotool, Debian package icoutils; the two largest sizes are
# stored as PNG, which Windows reads since Vista).
# The PNGs are committed, so a build needs no SVG renderer; run this after changing
# icon.svg and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")/../resources"
rsvg-convert -w 48 -h 48 images/icons/icon.svg -o images/icons/icon.png
for size in 16 22 24 32 48 64 128 256; do
  dir=hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert -w "$size" -h "$size" images/icons/icon.svg -o "$dir/org.thornwick.Pinglark.png"
done
h=hicolor
icotool -c -o windows/pinglark.ico $h/{16x16,24x24,32x32,48x48,64x64}/apps/org.thornwick.Pinglark.png \
  -r $h/128x128/apps/org.thornwick.Pinglark.png -r $h/256x256/apps/org.thornwick.Pinglark.png
