#!/usr/bin/env bash
# A third-party check: Debian's VST3 scanner loads the bundle and must report
# an instrument with MIDI in, no audio input and a stereo output.
set -euo pipefail
bundle=$(realpath "$1")
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "missing $scanner (package ardour)"; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
report=$(HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -v -f "$bundle" 2>&1)
info=$(grep -m1 '<VST3Info ' <<<"$report" || true)
[ -n "$info" ] || { echo "$report"; echo "FAIL: the scanner found no plug-in"; exit 1; }
echo "$info"

failed=0
for expected in 'name="Vantorel"' 'vendor="Korrimath"' 'version="1.0.0"' 'category="Instrument|Synth"' \
                'n_inputs="0"' 'n_outputs="2"' 'n_aux_inputs="0"' 'n_midi_inputs="1"' 'n_midi_outputs="0"'; do
  if ! grep -qF "$expected" <<<"$info"; then echo "FAIL: expected $expected"; failed=1; fi
done
[ $failed -eq 0 ] && echo "scanner check passed"
exit $failed
