#!/usr/bin/env bash
# Builds the tool and runs it on samples/speech.wav twice: with VAD on
# (discontinuous transmission and comfort noise) and with VAD off.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-demo"
bash "$root/scripts/install-packages.sh" build-essential cmake libhwy-dev
cmake -S "$root" -B "$build" -DG729AB_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target g729ab >/dev/null

# The tool writes <invocation name>_<vad>_<input name>, so run it as plain
# "g729ab" beside a copy of the input.
out="$build/demo"
mkdir -p "$out"
cp "$root/samples/speech.wav" "$out/speech.wav"
cd "$out"
for vad in 1 0; do
  PATH="$build/g729ab/app:$PATH" g729ab speech.wav "$vad"
done
echo "Input:                $root/samples/speech.wav"
echo "Decoded with VAD on:  $out/g729ab_1_speech.wav"
echo "Decoded with VAD off: $out/g729ab_0_speech.wav"
