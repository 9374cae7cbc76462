#!/usr/bin/env bash
# Renders the icons from their SVG source (needs rsvg-convert, Debian package librsvg2-bin):
# the 48 px window icon of the resource tree and the PNG sizes of the desktop icon theme.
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
