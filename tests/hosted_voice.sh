#!/usr/bin/env bash
# One voice through the built bundle as a listener hears it: a held A sounds
# at its pitch, and its brightness (spectral centroid) follows the filter.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/hosted_common.sh"

out=$("$host" "$bundle" render --out "$work/note.wav" --phrase note --tail 0.2)
pitch=$(field "$out" pitch)
echo "pitch $pitch Hz, peak $(field "$out" peak)"
# Age drifts the oscillators by a few cents; 3 % is half a semitone.
awk -v p="$pitch" 'BEGIN { exit !(p > 213.4 && p < 226.6) }' || { echo "FAIL: pitch $pitch, expected 220 Hz"; failed=1; }
awk -v a="$(field "$out" peak)" 'BEGIN { exit !(a > 0.01) }' || { echo "FAIL: the note is not audible"; failed=1; }

previous=0
for cutoff in 0.3 0.5 0.7 0.9; do
  centroid=$(field "$("$host" "$bundle" render --out "$work/sweep.wav" --phrase note --tail 0.2 \
                        --set /Vantorel/VCF/Cutoff=$cutoff)" centroid)
  echo "cutoff $cutoff: centroid $centroid Hz"
  awk -v c="$centroid" -v p="$previous" 'BEGIN { exit !(c > 1.2 * p) }' \
    || { echo "FAIL: the centroid does not rise with the cutoff ($previous -> $centroid)"; failed=1; }
  previous=$centroid
done

finish voice
