#!/bin/sh
# Writes the crossfade's opacity records (datas/fade.json), beside this script: one record per
# frame of the 25-frame template, the outgoing picture's opacity falling from 1 to 0.
set -e
cd "$(dirname "$0")"
mkdir -p datas
LC_ALL=C awk 'BEGIN {
    printf "[";
    for (k = 0; k <= 25; k++) printf "%s{\"a\":[640,360],\"p\":[640,360],\"t\":%.2f}", (k ? "," : ""), 1 - k / 25;
    print "]";
}' > datas/fade.json
