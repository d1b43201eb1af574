#!/usr/bin/env bash
# Installs what the build and the tests need (as root, with apt-get; npm for
# the report page), then builds with warnings as errors and runs every test
# with ctest; then the same tests in an AddressSanitizer +
# UndefinedBehaviorSanitizer build, the thread test under ThreadSanitizer, and
# a build that checks every SIMD kernel call against the scalar kernel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-packages.sh build-essential cmake pkg-config libgtest-dev libbenchmark-dev clang \
  libclang-rt-14-dev time libsndfile1-dev libsoxr-dev libcli11-dev nlohmann-json3-dev libfftw3-dev zlib1g-dev \
  libpcap-dev libhwy-dev chromium chromium-driver
# The report page's uPlot and the browser test's playwright-core (npm ci).
bash scripts/install-page-packages.sh

jobs=${JOBS:-8}
cmake -S . -B build -DG729AB_TESTS=ON -DG729AB_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DG729AB_TESTS=ON -DG729AB_WERROR=ON -DG729AB_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# Handles used from several threads at once: any shared state is a report,
# and a report fails the run.
cmake -S . -B build-tsan -DG729AB_TESTS=ON -DG729AB_WERROR=ON -DG729AB_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan -j"$jobs" --target g729_thread_tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66" build-tsan/g729/g729_thread_tests

cmake -S . -B build-check -DG729AB_TESTS=ON -DG729AB_WERROR=ON -DG729_CHECK_KERNELS=ON
cmake --build build-check -j"$jobs"
ctest --test-dir build-check --output-on-failure -j"$jobs"
