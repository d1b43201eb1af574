#!/usr/bin/env bash
# Builds the benchmarks and runs them: per-frame costs of the hot stages, of
# the encoder and of the decoder, the real-time factor of a 10-minute
# transcode in the library (Google Benchmark); the whole-process real-time
# factor and peak memory of the g729ab tool on a 10-minute file, detector off
# and on, against AMR-NB 7.95 on the same file in the same run; the share
# of frame types and the bit rate of the sample, and the quality comparison
# with AMR-NB at 7.95 kbit/s (Debian's libopencore-amrnb, used by the bench
# only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-packages.sh" build-essential cmake libbenchmark-dev libopencore-amrnb-dev libhwy-dev
build="$root/build-bench"
cmake -S "$root" -B "$build" -DG729AB_BENCH=ON -DG729AB_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target g729_bench g729_process_bench g729_frame_stats g729_quality_compare >/dev/null
"$build/g729/g729_bench"
"$build/g729/g729_process_bench"
"$build/g729/g729_frame_stats" "$root/samples/speech.wav"
"$build/g729/g729_quality_compare" "$root/samples/speech.wav" "$root/g729/tests/data/pauses.wav"
