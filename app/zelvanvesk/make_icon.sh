#!/usr/bin/env bash
# Draws the program's icon, a gear, into the ICO file named by $1 (64, 32 and 16 pixels).
set -euo pipefail
teeth=()
for angle in 0 45 90 135 180 225 270 315; do
  teeth+=(-draw "translate 32,32 rotate $angle rectangle -5,-30 5,-18")
done
convert -size 64x64 xc:none -fill '#5d6d7e' "${teeth[@]}" -draw 'circle 32,32 32,10' \
  -fill '#dfe6ee' -draw 'circle 32,32 32,23' -define icon:auto-resize=64,32,16 "$1"
