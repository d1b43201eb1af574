#!/usr/bin/env bash
# Builds the benchmarks and runs them: per-frame costs of the hot stages, of
# the encoder and of the decoder, the real-time factor of a 10-minute
# transcode in the library (Google Benchmark); the whole-process real-time
# factor and peak memory of the g729ab tool on a 10-minute file, detector off
# and on, against AMR-NB 7.95 on the same file in the same run; the share
# of frame types and the bit rate of the sample, and the quality comparison
# with AMR-NB at 7.95 kbit/s (Debian's libopencore-amrnb, used by the bench
# only), a 10-minute RTP capture decoded against the same frames decoded
# from memory; then the g729 tool's whole-process times (resampling, batch
# jobs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-packages.sh" build-essential cmake pkg-config libbenchmark-dev libopencore-amrnb-dev \
  libsndfile1-dev libsoxr-dev libcli11-dev nlohmann-json3-dev sox time libfftw3-dev zlib1g-dev libpcap-dev libhwy-dev
bash "$root/scripts/install-page-packages.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DG729AB_BENCH=ON -DG729AB_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target g729_bench g729_process_bench g729_frame_stats g729_quality_compare \
  g729_capture_bench >/dev/null
"$build/g729/g729_bench"
"$build/g729/g729_process_bench"
"$build/g729/g729_frame_stats" "$root/samples/speech.wav"
"$build/g729/g729_quality_compare" "$root/samples/speech.wav" "$root/g729/tests/data/pauses.wav"
"$build/media/capture/bench/g729_capture_bench"

# The g729 tool's whole-process costs: transcoding 10 minutes of 44.1 kHz
# stereo against the same 10 minutes at 8 kHz mono (the resampling's share),
# and a batch of 16 one-minute files with --jobs 1 against --jobs 8.
cmake --build "$build" -j8 --target g729_tool >/dev/null
tool="$build/tool/g729"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 65 plays of the 9.2 s sample: about 10 minutes.
sox "$root/samples/speech.wav" "$work/long8k.wav" repeat 64
sox "$work/long8k.wav" -r 44100 -c 2 -b 16 "$work/long44k.wav"
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
t8=$(seconds "$tool" transcode "$work/long8k.wav" "$work/out8k.wav")
t44=$(seconds "$tool" transcode "$work/long44k.wav" "$work/out44k.wav")
echo "g729 transcode, 10 min: 8 kHz mono ${t8} s, 44.1 kHz stereo ${t44} s"
sox "$root/samples/speech.wav" "$work/minute.wav" repeat 6
mkdir -p "$work/batch"
for i in $(seq 1 16); do cp "$work/minute.wav" "$work/batch/file$i.wav"; done
j1=$(seconds "$tool" transcode -o "$work/out1" --jobs 1 "$work"/batch/*.wav)
j8=$(seconds "$tool" transcode -o "$work/out8" --jobs 8 "$work"/batch/*.wav)
echo "g729 transcode, 16 files of 1 min: --jobs 1 ${j1} s, --jobs 8 ${j8} s (speed-up $(awk "BEGIN { printf \"%.2f\", $j1 / $j8 }"))"
