#!/usr/bin/env bash
# Phrases rendered through the built bundle in our headless host: every play
# mode at several rates and block sizes stays finite and free of jumps, and a
# phrase whose voices never rest renders the same at block sizes 1 and 4096.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/hosted_common.sh"

# Every post stage on: ensemble after the voices, chorus, Nebula.
effects=(--set /Vantorel/Ensemble/Position=1 --set /Vantorel/Chorus/On=1 --set /Vantorel/Nebula/On=1)

# A jump between neighbouring output samples above this is a click: the
# output stage limits at 2, and gain changes at steals move over 5 ms ramps.
max_step=1.0

for rate in 44100 48000 96000; do
  for block in 1 64 512 4096; do
    for mode in 0 1 2 3; do
      out=$("$host" "$bundle" render --out "$work/steal.wav" --phrase steal --mode "$mode" \
              --rate "$rate" --block "$block" --tail 0.3 "${effects[@]}")
      nonfinite=$(field "$out" "nonfinite")
      step=$(field "$out" "max step")
      if [ "$nonfinite" != 0 ]; then
        echo "FAIL: $nonfinite non-finite samples at $rate Hz, block $block, mode $mode"; failed=1
      fi
      if awk -v s="$step" -v m="$max_step" 'BEGIN { exit !(s > m) }'; then
        echo "FAIL: a jump of $step at $rate Hz, block $block, mode $mode"; failed=1
      fi
    done
  done
done

# Eight held notes keep every voice awake; the ensemble runs before the filter
# or after the voices, chorus and Nebula always: the block size must not matter.
for position in 0.5 1; do
  for block in 1 4096; do
    "$host" "$bundle" render --out "$work/held-$block.wav" --phrase held --mode 0 --rate 48000 \
      --block "$block" --tail 1.5 --bits 32 --set /Vantorel/Ensemble/Position=$position \
      --set /Vantorel/Chorus/On=1 --set /Vantorel/Nebula/On=1 >/dev/null
  done
  difference=$(field "$("$host" compare "$work/held-1.wav" "$work/held-4096.wav")" "max difference")
  if awk -v d="$difference" 'BEGIN { exit !(d > 1e-5) }'; then
    echo "FAIL: block sizes 1 and 4096 differ by $difference (ensemble position $position)"; failed=1
  fi
done

finish phrase
