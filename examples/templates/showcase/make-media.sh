#!/usr/bin/env bash
# Makes the showcase template's placeholder media and its per-frame transform files. Everything in
# the template is made here with ImageMagick, FFmpeg and Python; the results are committed, so the
# script only needs running again after a change to it.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p assets datas

# The user's photo: a portrait 720x1280 landscape at dusk (sky, sun, three mountain ridges, a lake
# with the sun's reflection, a dark shore), softened and with a little grain so that it reads as a
# photograph.
convert -size 720x760 gradient:'#2E3F7F-#F6A96B' \
    \( -size 720x520 gradient:'#3B4C7A-#1B2440' \) -append \
    -fill '#FFE3A8' -draw 'circle 470,560 470,505' \
    -fill '#8C6A9E' -draw 'polygon 0,700 90,560 190,640 300,520 420,650 540,560 720,690 720,780 0,780' \
    -fill '#5B4A7A' -draw 'polygon 0,760 120,650 260,730 380,640 520,740 640,670 720,720 720,800 0,800' \
    -fill '#33305A' -draw 'polygon 0,800 160,730 330,790 470,745 600,795 720,760 720,820 0,820' \
    -fill '#F6C98B' -draw 'rectangle 440,830 500,836' -draw 'rectangle 425,860 515,865' -draw 'rectangle 448,900 492,904' \
    -fill '#15182C' -draw 'polygon 0,1120 180,1060 380,1100 560,1040 720,1080 720,1280 0,1280' \
    -blur 0x1.2 -attenuate 0.25 +noise Gaussian -quality 82 assets/photo.jpg

# The user's clip: 8 s of slowly turning colour gradients (no test card, no timecode), small.
ffmpeg -v error -y -f lavfi \
    -i "gradients=size=360x640:rate=25:duration=8:speed=0.015:c0=0x2E86AB:c1=0xF6AE2D:c2=0xF26419:c3=0x86BBD8:nb_colors=4:seed=7" \
    -c:v libx264 -pix_fmt yuv420p -crf 36 -preset veryslow -movflags +faststart assets/clip.mp4

# Music: a soft fifth (330 and 495 Hz) with a slow swell, 8 s, stereo AAC, peaking near -12 dBFS.
# (FFmpeg's sine source has an amplitude of 1/8; the tones are summed without amix's scaling.)
ffmpeg -v error -y -f lavfi -i "sine=frequency=330:duration=8,volume=1.2" \
    -f lavfi -i "sine=frequency=495:duration=8,volume=0.8" \
    -filter_complex "amix=inputs=2:normalize=0,tremolo=f=0.5:d=0.3,afade=t=in:d=0.5,afade=t=out:st=7.2:d=0.8" \
    -ac 2 -ar 44100 -c:a aac -b:a 64k music.aac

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

# The title fades in and slides up at the top of the frame from frame 15, and fades out over the
# last 15 frames; the photo's circle is below it and the clip card at the bottom, apart from both.
title = []
for f in range(frames):
    e = ease((f - 15) / 20)
    out = ease((frames - 1 - f) / 15)
    # Point text centred on its origin (align 2), baseline at y = 0: the anchor lifts it by half its cap height.
    title.append({"a": [0, -26], "p": [360, num(200 - 40 * e)], "t": num(min(e, out))})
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
