#!/bin/sh
# Makes the zoom-in animation's picture frame (assets/frame.png, ImageMagick) and its scale and
# opacity records (datas/zoom.json), beside this script.
set -e
cd "$(dirname "$0")"
mkdir -p assets datas
convert -size 1280x720 xc:none -fill none -stroke '#F2C14E' -strokewidth 24 \
    -draw 'roundrectangle 12,12 1267,707 40,40' assets/frame.png
LC_ALL=C awk 'BEGIN {
    printf "[";
    for (k = 0; k <= 15; k++) {
        s = 0.6 + 0.4 * k / 15;
        printf "%s{\"a\":[640,360],\"p\":[640,360],\"s\":[%.4f,%.4f],\"t\":%.4f}", (k ? "," : ""), s, s, k / 15;
    }
    print "]";
}' > datas/zoom.json
