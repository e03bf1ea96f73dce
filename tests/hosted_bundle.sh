#!/usr/bin/env bash
# The built bundle loaded by our headless host as a host would load it:
# identity, buses, the parameters in host order, a render and a state round trip.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/hosted_common.sh"
expected_params=$3

# The Linux VST3 entry points.
binary="$bundle/Contents/x86_64-linux/Vantorel.so"
symbols=$(nm -D --defined-only "$binary" | awk '{print $3}')
for entry in GetPluginFactory ModuleEntry ModuleExit; do
  grep -qx "$entry" <<<"$symbols" || { echo "FAIL: $binary does not export $entry"; failed=1; }
done

info=$("$host" "$bundle" info)
for line in "name: Vantorel" "vendor: Korrimath" "version: 1.0.0" "category: Instrument|Synth" \
            "instrument: yes" "midi input: yes" "midi output: no" "input buses: none" \
            "output buses: Output (2 channels, enabled)" "input channels: 0" "output channels: 2" \
            "parameters: 94"; do
  check "$info" "$line"
done

# Names in host order, as the control tables give them, with distinct IDs.
diff <(grep '^param ' <<<"$info" | awk -F' [|] ' '{print $2}') <(grep '^/' "$expected_params" | cut -f1) \
  || { echo "FAIL: parameter names or order differ"; failed=1; }
ids=$(grep '^param ' <<<"$info" | awk -F' [|] ' '{print $3}')
[ "$(sort <<<"$ids" | uniq | wc -l)" -eq 94 ] || { echo "FAIL: parameter IDs are not distinct"; failed=1; }
grep -E '/(freq|gain|gate|pin)$|/Host/|/Meta/' <<<"$info" && { echo "FAIL: a hidden or per-voice control is a parameter"; failed=1; }

# A render at an odd block size gives a WAV of the expected length.
render=$("$host" "$bundle" render --out "$work/phrase.wav" --rate 44100 --block 333 --tail 1)
check "$render" "samples: 154350"
[ -s "$work/phrase.wav" ] || { echo "FAIL: no WAV written"; failed=1; }

# State: a changed parameter survives a save and a restore into a new instance.
"$host" "$bundle" info --set /Vantorel/VCF/Cutoff=0.25 --save-state "$work/state.bin" >/dev/null
restored=$("$host" "$bundle" info --load-state "$work/state.bin")
grep -q '| /Vantorel/VCF/Cutoff | .* | value 0.25 |' <<<"$restored" \
  || { echo "FAIL: restored state lost the cutoff"; failed=1; }

# State of every parameter: moved away from its default in one instance, saved,
# and restored into a fresh one, which must then report the same values.
# Switches and stepped controls go to their last step, which needs no snapping;
# a control whose range is a single value has nowhere to go.
sets=()
while IFS=$'\t' read -r path kind _ min max interval _; do
  if [ "$min" = "$max" ]; then continue
  elif [ "$kind" = bool ] || [ "$interval" != 0 ]; then sets+=(--set "$path=1"); else sets+=(--set "$path=0.3"); fi
done < <(grep '^/' "$expected_params")
values() { grep '^param ' | awk -F' [|] ' '{print $2, $6}'; }
saved=$("$host" "$bundle" info "${sets[@]}" --save-state "$work/all.bin")
moved=$(grep '^param ' <<<"$saved" | awk -F' [|] ' '{ if ($5 != "default " substr($6, 7)) n++ } END { print n + 0 }')
[ "$moved" -ge 80 ] || { echo "FAIL: only $moved parameters moved before the save"; failed=1; }
restored=$("$host" "$bundle" info --load-state "$work/all.bin")
diff <(values <<<"$saved") <(values <<<"$restored") >/dev/null \
  || { echo "FAIL: restored parameters differ from the saved ones"; failed=1; }
tr -d '\r' < "$work/Korrimath_Vantorel/dsp_version.log" \
  | grep -qE '^\[STATE\] restored v2 state \([0-9]+ bytes\): 94 params by ID, preset "Init"$' \
  || { echo "FAIL: no restore line for all 94 parameters in the log"; failed=1; }

finish bundle
