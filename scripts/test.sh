#!/usr/bin/env bash
# Installs what the build and the tests need (as root, with apt-get), then
# builds with warnings as errors and runs every test with ctest; then the
# same tests in an AddressSanitizer + UndefinedBehaviorSanitizer build, and
# in a build that checks every SIMD kernel call against the scalar kernel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-packages.sh build-essential cmake libgtest-dev libbenchmark-dev clang \
  libclang-rt-14-dev time libhwy-dev

jobs=${JOBS:-8}
cmake -S . -B build -DG729AB_TESTS=ON -DG729AB_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DG729AB_TESTS=ON -DG729AB_WERROR=ON -DG729AB_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

cmake -S . -B build-check -DG729AB_TESTS=ON -DG729AB_WERROR=ON -DG729_CHECK_KERNELS=ON
cmake --build build-check -j"$jobs"
ctest --test-dir build-check --output-on-failure -j"$jobs"
