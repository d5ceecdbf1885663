#!/bin/sh
# Makes the sample edit project's media with FFmpeg and ImageMagick, beside this script.
set -e
cd "$(dirname "$0")/media"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=30:duration=4" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4,volume=0.3" \
    -c:v libx264 -pix_fmt yuv420p -crf 28 -c:a aac -b:a 48k -shortest clip.mp4
convert -size 200x100 xc:none -fill '#F2C14E' -draw 'roundrectangle 0,0 199,99 20,20' \
    -fill '#202830' -font DejaVu-Sans-Mono -pointsize 40 -gravity center -annotate 0 'EDIT' logo.png
