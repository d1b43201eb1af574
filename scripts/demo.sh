#!/usr/bin/env bash
# Builds the tools and runs g729ab on samples/speech.wav twice: with VAD on
# (discontinuous transmission and comfort noise) and with VAD off; then g729
# encodes the sample to a .bit file, describes it and decodes it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-demo"
bash "$root/scripts/install-packages.sh" build-essential cmake pkg-config libsndfile1-dev libsoxr-dev libcli11-dev \
  nlohmann-json3-dev libfftw3-dev zlib1g-dev libhwy-dev libpcap-dev
bash "$root/scripts/install-page-packages.sh"
cmake -S "$root" -B "$build" -DG729AB_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target g729ab g729_tool >/dev/null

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

g729="$build/tool/g729"
"$g729" encode --vad speech.wav speech.bit
"$g729" info speech.bit
"$g729" decode speech.bit speech_decoded.wav
echo "g729 bitstream:       $out/speech.bit"
echo "g729 decoded:         $out/speech_decoded.wav"
"$g729" report speech.wav -o speech_report.html
echo "Report page:          $out/speech_report.html"
