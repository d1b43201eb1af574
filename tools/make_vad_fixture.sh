#!/usr/bin/env bash
# Makes g729/tests/data/pauses.wav: three spoken sentences (espeak-ng), 8 kHz
# 16-bit mono, separated and surrounded by pauses of digital silence and of
# low-level white noise (about 50 dB under the speech peaks), and
# g729/tests/data/pauses.segments with the sample ranges of each part
# ("speech|silence|noise first_sample end_sample", end exclusive).
set -euo pipefail
out=${1:-g729/tests/data}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sentences=("The quick brown fox jumps over the lazy dog."
           "Please call me back when you reach the station."
           "Seven large boxes were shipped on Tuesday morning.")
i=0
for s in "${sentences[@]}"; do
  espeak-ng -v en-us -s 150 -w "$tmp/raw$i.wav" "$s"
  # 8 kHz mono 16-bit, leading and trailing silence trimmed, -3 dB peak.
  sox "$tmp/raw$i.wav" -r 8000 -c 1 -b 16 "$tmp/sp$i.wav" \
    silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse norm -3
  i=$((i + 1))
done
sox -n -r 8000 -c 1 -b 16 "$tmp/silence.wav" trim 0 1.5
# White noise at -50 dBFS peak-ish level (speech peaks at -3 dBFS).
sox -n -r 8000 -c 1 -b 16 "$tmp/noise.wav" synth 1.5 whitenoise vol 0.004
parts=(sp0 silence sp1 noise sp2 noise)
: > "$out/pauses.segments"
pos=0
files=()
for p in "${parts[@]}"; do
  f="$tmp/$p.wav"
  n=$(soxi -s "$f")
  kind=$p
  case $p in sp*) kind=speech ;; esac
  echo "$kind $pos $((pos + n))" >> "$out/pauses.segments"
  pos=$((pos + n))
  files+=("$f")
done
sox "${files[@]}" -r 8000 -c 1 -b 16 "$out/pauses.wav"
