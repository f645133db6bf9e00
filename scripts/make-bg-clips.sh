#!/usr/bin/env bash
# Renders the page's background clip from a synthetic source and writes it
# twice: internal/gui/web/bg.mp4 (H.264, index ahead of the data so the
# browser can start before the whole file is in) and internal/gui/web/bg.webm
# (VP9). Both 960x540, 10 seconds, 25 frames a second, no sound.
#
# The picture is three soft red and violet glows drifting over near-black and
# a faint light band sweeping down. Every motion has a period that divides
# the clip's length, so the looping video shows no seam. It is drawn at a
# third of the size and scaled up: the glows have no fine detail to lose,
# and the clips stay small because they are built into the executable.
#
# Needs Debian's ffmpeg. Usage: scripts/make-bg-clips.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-internal/gui/web}
mkdir -p "$out"

len=10
# Phase of the loop in radians, and the glows (normalised coordinates, the
# horizontal distance stretched to the 16:9 aspect so they stay round).
p="(2*PI*T/$len)"
glow() { # centre-x centre-y spread
  echo "exp(-((pow((X/W-($1))*1.78,2)+pow(Y/H-($2),2))/$3))"
}
g1=$(glow "0.50+0.30*sin($p)" "0.42+0.20*sin(2*$p+1)" 0.07)
g2=$(glow "0.52+0.34*cos($p+2)" "0.60+0.18*cos($p)" 0.10)
g3=$(glow "0.48+0.28*sin(4-$p)" "0.48+0.26*cos(2*$p)" 0.05)
# The band runs from above the top to below the bottom once per loop.
band="exp(-pow(Y/H-(1.2*mod(T,$len)/$len-0.1),2)/0.0006)"
channel() { # base, weights of the three glows and the band
  echo "st(0,$g1);st(1,$g2);st(2,$g3);st(3,$band);clip($1+$2*ld(0)+$3*ld(1)+$4*ld(2)+$5*ld(3),0,255)"
}
r=$(channel 7 150 95 70 34)
g=$(channel 5 14 8 10 26)
b=$(channel 9 26 20 95 38)

# The picture is drawn once, losslessly, and then encoded twice.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "color=c=black:s=320x180:r=25:d=$len,format=gbrp" \
  -vf "geq=r='$r':g='$g':b='$b'" -c:v ffv1 "$tmp/src.mkv"

scale=(-vf "scale=960:540:flags=bicubic,format=yuv420p" -an -map_metadata -1)
ffmpeg -hide_banner -loglevel error -y -i "$tmp/src.mkv" "${scale[@]}" \
  -c:v libx264 -preset slow -crf 24 -profile:v high -g 50 -movflags +faststart "$out/bg.mp4"
ffmpeg -hide_banner -loglevel error -y -i "$tmp/src.mkv" "${scale[@]}" \
  -c:v libvpx-vp9 -crf 36 -b:v 0 -row-mt 1 -g 50 "$out/bg.webm"

limit=$((1536 * 1024))
for f in "$out/bg.mp4" "$out/bg.webm"; do
  size=$(stat -c %s "$f")
  echo "$f: $size bytes"
  if [ "$size" -ge "$limit" ]; then
    echo "$f is over 1.5 MB" >&2
    exit 1
  fi
done
