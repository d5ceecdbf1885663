#!/usr/bin/env bash
# Makes the showcase template's placeholder media and its per-frame transform files. Everything in
# the template is made here with ImageMagick, FFmpeg and Python; the results are committed, so the
# script only needs running again after a change to it.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p assets datas

# The user's photo: a portrait 720x1280 with shapes that show the blur, the mask and the move.
convert -size 720x1280 gradient:'#1D4E89-#F79256' \
    -fill '#FBD1A2' -draw 'circle 360,560 360,380' \
    -fill '#00B2CA' -draw 'rectangle 140,820 580,900' \
    -fill '#7DCFB6' -draw 'polygon 360,1000 200,1180 520,1180' \
    -quality 80 assets/photo.jpg

# The user's clip: 8 s of a moving test pattern, small and cheap.
ffmpeg -v error -y -f lavfi -i testsrc2=size=360x640:rate=25:duration=8 \
    -c:v libx264 -pix_fmt yuv420p -crf 40 -preset veryslow -movflags +faststart assets/clip.mp4

# Music: two soft tones, 8 s, stereo AAC.
ffmpeg -v error -y -f lavfi -i "sine=frequency=330:duration=8,volume=0.25" \
    -f lavfi -i "sine=frequency=495:duration=8,volume=0.15" \
    -filter_complex "amix=inputs=2,afade=t=in:d=0.5,afade=t=out:st=7.2:d=0.8" -ac 2 -ar 44100 -c:a aac -b:a 64k music.aac

# Per-frame transforms (one record per composition frame, 200 frames) and the photo's mask.
python3 - <<'PY'
import json, math
frames = 200
def ease(t):  # smoothstep, 0..1
    t = max(0.0, min(1.0, t))
    return t * t * (3 - 2 * t)
def num(v):
    return round(v, 3)

# The photo slot moves up and grows over the first three seconds, then drifts.
photo = []
for f in range(frames):
    e = ease(f / 75)
    y = 620 - 140 * e + 10 * math.sin(f / 25)
    s = 0.5 + 0.2 * e
    photo.append({"a": [360, 640], "p": [360, num(y)], "s": [num(s), num(s)]})
json.dump(photo, open("datas/photo_move.json", "w"), separators=(",", ":"))

# The title fades in and slides up from frame 15, and fades out over the last 15 frames.
title = []
for f in range(frames):
    e = ease((f - 15) / 20)
    out = ease((frames - 1 - f) / 15)
    # Point text centred on its origin (align 2), baseline at y = 0: the anchor lifts it by half its cap height.
    title.append({"a": [0, -26], "p": [360, num(1080 - 60 * e)], "t": num(min(e, out))})
json.dump(title, open("datas/title_move.json", "w"), separators=(",", ":"))

# The clip card comes in from the right edge.
clip = []
for f in range(frames):
    e = ease((f - 40) / 30)
    clip.append({"a": [180, 320], "p": [num(900 - 340 * e), 1000], "s": [0.5, 0.5], "r": num(-6 * e)})
json.dump(clip, open("datas/clip_move.json", "w"), separators=(",", ":"))

# A circle of radius 330 about the photo's centre, as 48 straight segments, in photo pixels.
points = [(360 + 330 * math.cos(2 * math.pi * i / 48), 640 + 330 * math.sin(2 * math.pi * i / 48)) for i in range(48)]
lines = [[[num(points[i][0]), num(points[i][1])], [num(points[(i + 1) % 48][0]), num(points[(i + 1) % 48][1])]]
         for i in range(48)]
json.dump({"data": [[{"lines": lines}]]}, open("datas/photo_mask.json", "w"), separators=(",", ":"))
PY
echo "made: $(du -ch assets/* music.aac datas/* | tail -1)"
