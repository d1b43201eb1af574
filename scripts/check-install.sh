#!/usr/bin/env bash
# The library as a C project finds it: installs a build (default build/, made
# by scripts/test.sh) to a scratch prefix, then against the installed files
# only builds examples/g729_roundtrip.c with pkg-config (shared and static) and
# with the CMake package, runs it on the bundled sample, and checks that its
# output equals g729ab's for VAD 1 and 0 and that libg729.so exports only the
# public interface.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "check-install: $*" >&2
  exit 1
}

pc=$(dirname "$(find "$prefix" -name g729.pc | head -n 1)")
[ -n "$pc" ] && [ -f "$pc/g729.pc" ] || fail "g729.pc was not installed"
export PKG_CONFIG_PATH="$pc"
pkg-config --validate g729 || fail "g729.pc does not validate"
libdir=$(pkg-config --variable=libdir g729)
export LD_LIBRARY_PATH="$libdir"

# Installed headers: the public ones and nothing else.
headers=$(cd "$prefix/include/g729" && ls | tr '\n' ' ')
[ "$headers" = "export.h g729.h g729_c.h " ] || fail "installed headers are: $headers"

# Exports: the C functions (g729_*) and the C++ face (g729::), nothing else.
so="$libdir/libg729.so.0"
[ -f "$so" ] || fail "$so missing"
soname=$(readelf -d "$so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libg729.so.0 ] || fail "SONAME is '$soname'"
exports=$(nm -D --defined-only "$so" | awk '{print $3}' | c++filt)
others=$(grep -v -e '^g729_' -e '^g729::' <<<"$exports" || true)
[ -z "$others" ] || fail "libg729.so exports more than the public interface: $others"
grep -qx 'g729_decode' <<<"$exports" || fail "g729_decode is not exported"

# The sample's 16-bit samples as a raw file: the data after its 44-byte header.
[ "$(head -c 40 samples/speech.wav | tail -c 4)" = data ] || fail "samples/speech.wav: unexpected header"
tail -c +45 samples/speech.wav >"$scratch/speech.raw"
cp samples/speech.wav "$scratch/speech.wav"

# shellcheck disable=SC2046  # pkg-config's words are separate arguments
cc -std=c99 -Wall -Werror -o "$scratch/roundtrip" examples/g729_roundtrip.c $(pkg-config --cflags --libs g729)
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$scratch/roundtrip_static" examples/g729_roundtrip.c $(pkg-config --cflags g729) \
  "$libdir/libg729.a" $(pkg-config --static --libs-only-l g729 | sed 's/-lg729\b//')
if readelf -d "$scratch/roundtrip_static" | grep -q 'libg729'; then fail "the static build needs libg729.so"; fi
# The C++ face from the installed headers alone.
printf '%s\n' '#include <g729/g729.h>' \
  'int main() { g729::Encoder e(false); g729::PayloadFrame f{}; const int16_t pcm[80] = {};' \
  '  return e.Encode(std::span<const int16_t, 80>(pcm, 80), f) == 10 ? 0 : 1; }' >"$scratch/face.cpp"
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Werror -o "$scratch/face" "$scratch/face.cpp" $(pkg-config --cflags --libs g729)
"$scratch/face" || fail "the C++ face did not encode a speech frame"
cmake -S examples -B "$scratch/cmake-example" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-example" >/dev/null

for vad in 1 0; do
  (cd "$scratch" && "$prefix/bin/g729ab" speech.wav "$vad" >/dev/null)
  tail -c +45 "$prefix/bin/g729ab_${vad}_speech.wav" >"$scratch/expected.raw"
  for program in "$scratch/roundtrip" "$scratch/roundtrip_static" "$scratch/cmake-example/g729_roundtrip"; do
    "$program" "$scratch/speech.raw" "$scratch/out.raw" "$vad" >"$scratch/summary"
    cmp -s "$scratch/out.raw" "$scratch/expected.raw" || fail "$program, vad $vad: output differs from g729ab's"
  done
  echo "vad $vad: $(cat "$scratch/summary"); equal to g729ab (pkg-config shared and static, CMake package)"
done
# A failure names the file, fails, and leaves no output behind.
if "$scratch/roundtrip" "$scratch/missing.raw" "$scratch/never.raw" 2>"$scratch/error"; then
  fail "the example succeeded on a missing input"
fi
grep -q 'missing.raw' "$scratch/error" || fail "the example's error does not name the input: $(cat "$scratch/error")"
[ ! -e "$scratch/never.raw" ] && [ ! -e "$scratch/never.raw.tmp" ] || fail "the example left an output after failing"
echo "libg729.so.0 exports $(wc -l <<<"$exports") symbols, all g729_* or g729::"
