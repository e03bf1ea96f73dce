#!/usr/bin/env bash
# Builds and runs every test: the release build, then the sanitizer build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"

echo "== release build"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TESTS=ON
(cd "$root/build/release" && ctest --output-on-failure --parallel "$(nproc)")

echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
"$root/scripts/build.sh" "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_TESTS=ON \
  -DVANTOREL_SANITIZE=ON
# The third-party scanner cannot load a bundle that needs the sanitizer runtime.
(cd "$root/build/sanitize" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --parallel "$(nproc)" -E ThirdPartyScanner)
