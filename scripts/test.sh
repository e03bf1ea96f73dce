#!/usr/bin/env bash
# Builds and runs every test: the release build, then the sanitizer build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"

# The C++ sources follow the checked-in .clang-format (generated code lives in
# build trees and is not checked); VANTOREL_CHECK_FORMAT=0 skips the check.
if [ "${VANTOREL_CHECK_FORMAT:-1}" = 1 ]; then
  echo "== formatting"
  "$root/scripts/check-format.sh"
fi

# Every test has a time limit (a hung test fails instead of stopping the run),
# and a tree in which no test was found fails rather than passing empty.
ctest_options=(--output-on-failure --no-tests=error)

echo "== release build"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TESTS=ON
(cd "$root/build/release" && ctest "${ctest_options[@]}" --timeout 600 --parallel "$(nproc)")

echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
"$root/scripts/build.sh" "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_TESTS=ON \
  -DVANTOREL_SANITIZE=ON
# Ardour's scanner and Lua session cannot load a bundle that needs the
# sanitizer runtime.
(cd "$root/build/sanitize" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest "${ctest_options[@]}" --timeout 1800 --parallel "$(nproc)" -E 'ThirdPartyScanner|HostedArdourPreset')

echo "== fuzz targets (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, clang)"
fuzz="$root/build/fuzz"
cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_TESTS=OFF -DVANTOREL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$fuzz" --parallel "$(nproc)" --target VantorelPresetReaderFuzz VantorelStateRestoreFuzz \
  VantorelVst3StateFuzz VantorelHelperMessageFuzz
# Each target runs for a bounded time from its seeds; a crash stops the run and
# leaves its input in the build folder, to be added to tests/data/fuzz. An
# input that takes longer than 3 s counts as a crash: the slowest a host can
# hand over takes about 0.6 s in this build, and one that runs away should
# show as what it is rather than pass on a quiet machine. The
# state targets may grow their inputs past the restore's 1 MiB bound on a
# state from the start (libFuzzer's own limit would begin at the largest
# seed, a few kilobytes, and grow slowly from there).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in PresetReader:preset StateRestore:state Vst3State:vst3state HelperMessage:helpermessage; do
  name=${target%%:*}
  corpus="$scratch/${target##*:}"
  cp -r "$root/tests/data/fuzz/${target##*:}" "$corpus"
  length=()
  case $name in StateRestore | Vst3State) length=(-max_len=1200000 -len_control=0) ;; esac
  (cd "$fuzz" && TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1 \
    "./tests/fuzz/Vantorel${name}Fuzz" -max_total_time="${VANTOREL_FUZZ_SECONDS:-60}" -timeout=3 \
    -rss_limit_mb=4096 -print_final_stats=1 "${length[@]}" "$corpus")
done
