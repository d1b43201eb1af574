#!/usr/bin/env bash
# Makes samples/speech.wav: three spoken sentences (espeak-ng), 8 kHz 16-bit
# mono, with 1.2 s pauses between them: the first of digital silence, the
# second of low-level white noise about 50 dB under the speech peaks.
# Needs espeak-ng and sox.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-samples/speech.wav}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sentences=("Good morning, this is a test of the speech coder."
           "Now the line is quiet, with a little noise."
           "Thank you, and goodbye.")
parts=()
i=0
for sentence in "${sentences[@]}"; do
  espeak-ng -v en-us -s 160 -w "$tmp/raw$i.wav" "$sentence"
  # 8 kHz mono 16-bit, leading and trailing silence trimmed, peaks at -3 dBFS.
  sox "$tmp/raw$i.wav" -r 8000 -c 1 -b 16 "$tmp/sentence$i.wav" \
    silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse norm -3
  parts+=("$tmp/sentence$i.wav")
  i=$((i + 1))
done
sox -n -r 8000 -c 1 -b 16 "$tmp/silence.wav" trim 0 1.2
# -53 dBFS noise: about 50 dB under the -3 dBFS speech peaks.
sox -n -r 8000 -c 1 -b 16 "$tmp/noise.wav" synth 1.2 whitenoise gain -53
sox "${parts[0]}" "$tmp/silence.wav" "${parts[1]}" "$tmp/noise.wav" "${parts[2]}" \
  -r 8000 -c 1 -b 16 -e signed-integer "$out"
echo "wrote $out ($(soxi -D "$out") s)"
