#!/usr/bin/env bash
# Refreshes docs/editor.png, the README's picture of the editor: builds with
# the tests, runs the real editor under Xvfb (the end-to-end test) and keeps
# its screenshot, cut to the editor's start size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOREL_BUILD:-$root/build/release}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TESTS=ON
(cd "$build" && ctest -R '^EditorUnderXvfb$' --output-on-failure)
mkdir -p "$root/docs"
convert "$build/tests/e2e/editor.png" -crop 1651x922+0+0 +repage -strip "$root/docs/editor.png"
echo "== refreshed $root/docs/editor.png"
