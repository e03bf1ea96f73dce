#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in, installs the
# bundle to ~/.vst3 and renders a short phrase through the installed bundle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOREL_BUILD:-$root/build/release}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TESTS=OFF

bundle=$(find "$build/Vantorel_artefacts" -maxdepth 3 -name Vantorel.vst3 -type d | head -n 1)
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Vantorel.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "== installed $HOME/.vst3/Vantorel.vst3"

host=$(find "$build/tools/host" -type f -name vantorel-host -perm -u+x | head -n 1)
mkdir -p "$root/out"
"$host" "$HOME/.vst3/Vantorel.vst3" render --out "$root/out/phrase.wav"
