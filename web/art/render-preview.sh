#!/bin/sh
# Renders the preview picture once; the build takes the committed PNG as it is.
set -eu
cd "$(dirname "$0")"
node generate-preview.mjs
rsvg-convert -w 1376 -h 768 desktop-preview.svg -o /tmp/desktop-preview-rgba.png
convert /tmp/desktop-preview-rgba.png -alpha off -depth 8 -type TrueColor -define png:color-type=2 -interlace none -define png:exclude-chunks=date,time PNG24:../public/desktop-preview.png
rm -f /tmp/desktop-preview-rgba.png
