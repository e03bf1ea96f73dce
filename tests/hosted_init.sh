#!/usr/bin/env bash
# A freshly loaded instance starts at the embedded Init preset: every
# parameter holds the Init file's value (as the host reads it and in the saved
# state), the preset identity is Init's, and loading it wrote no log line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/hosted_common.sh"
init_file=$3

# path<TAB>value from the preset file's "values" block.
expected=$(sed -n 's/^  "\(\/Vantorel\/[^"]*\)": \([-0-9.e+]*\),\{0,1\}$/\1\t\2/p' "$init_file")
[ "$(wc -l <<<"$expected")" -eq 94 ] || { echo "FAIL: the Init file does not hold 94 values"; failed=1; }

info=$("$host" "$bundle" info --save-component-state "$work/state.bin")
# The host's plain-text value of each parameter.
hosted=$(grep '^param ' <<<"$info" | awk -F' [|] ' '{ sub(/^text /, "", $7); print $2 "\t" $7 }')
# The state's PARAM values.
saved=$(tr -d '\0' < "$work/state.bin" | grep -o '<PARAM id="[^"]*" value="[^"]*"/>' \
          | sed 's/<PARAM id="\([^"]*\)" value="\([^"]*\)"\/>/\1\t\2/')

compare() {  # compare WHAT ACTUAL: every expected value within 1e-4 of the actual one
  awk -F'\t' -v what="$1" 'NR == FNR { want[$1] = $2; next }
       { got[$1] = $2 }
       END { bad = 0
             for (p in want) {
               d = want[p] - got[p]; if (d < 0) d = -d
               if (!(p in got) || d > 1e-4 * (1 + (want[p] < 0 ? -want[p] : want[p]))) {
                 printf "FAIL: %s %s is %s, Init holds %s\n", what, p, got[p], want[p]; bad = 1 } }
             exit bad }' <(echo "$expected") <(echo "$2") || failed=1
}
compare "host value of" "$hosted"
compare "saved state of" "$saved"

identity=$(tr -d '\0' < "$work/state.bin" | grep -o '<Vantorel [^>]*>' || true)
for attribute in 'vantoPresetName="Init"' 'vantoPresetAuthor="Korrimath"' 'vantoPresetTags="init"'; do
  grep -qF "$attribute" <<<"$identity" || { echo "FAIL: the saved state lacks $attribute"; failed=1; }
done

# Only the two version lines: applying Init logs nothing.
lines=$(tr -d '\r' < "$work/Korrimath_Vantorel/dsp_version.log" | grep '^\[' || true)
[ "$(grep -vc '^\[DSP VERSION\]' <<<"$lines" || true)" -eq 0 ] \
  || { echo "FAIL: the log holds more than the version lines:"; echo "$lines"; failed=1; }

finish "Init at construction"
