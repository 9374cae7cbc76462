#!/usr/bin/env bash
# Renders the window icon from its SVG source (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources/images/icons"
rsvg-convert -w 48 -h 48 icon.svg -o icon.png
