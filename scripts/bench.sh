#!/usr/bin/env bash
# Builds the benchmarks and runs them: per-frame encoder and decoder costs and
# the real-time factor of a 10-minute transcode (Google Benchmark), the share
# of frame types and the bit rate of the sample, and the quality comparison
# with AMR-NB at 7.95 kbit/s (Debian's libopencore-amrnb, used by the bench
# only), and a 10-minute RTP capture decoded against the same frames decoded
# from memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-packages.sh" build-essential cmake libbenchmark-dev libopencore-amrnb-dev libpcap-dev \
  nlohmann-json3-dev pkg-config
build="$root/build-bench"
cmake -S "$root" -B "$build" -DG729AB_BENCH=ON -DG729AB_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target g729_bench g729_frame_stats g729_quality_compare \
  g729_capture_bench >/dev/null
"$build/g729/g729_bench"
"$build/g729/g729_frame_stats" "$root/samples/speech.wav"
"$build/g729/g729_quality_compare" "$root/samples/speech.wav" "$root/g729/tests/data/pauses.wav"
"$build/media/capture/bench/g729_capture_bench"
