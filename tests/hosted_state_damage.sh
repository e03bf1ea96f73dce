#!/usr/bin/env bash
# Damaged component states handed to the built bundle's IComponent::setState,
# as a host does with a damaged project file. The framework's VST3 wrapper
# ends every state with its own trailer (eight zero bytes, private data, the
# data's 8-byte size, "JUCEPrivateData"); damage there, in the private data or
# in our own part must never take the host down. Each case runs in a process
# of its own, so a crash fails that case alone.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/hosted_common.sh"

# The base: a state with the cutoff moved, as the component saves it.
"$host" "$bundle" info --set /Vantorel/VCF/Cutoff=0.25 --save-component-state "$work/base.bin" >/dev/null
total=$(stat -c %s "$work/base.bin")
trailer_id=15
private=$(od -An -tu8 -j $((total - trailer_id - 8)) -N 8 "$work/base.bin" | tr -d ' ')
ours=$((total - trailer_id - 8 - private - 8))
[ "$(tail -c $trailer_id "$work/base.bin")" = JUCEPrivateData ] || { echo "FAIL: the saved state has no trailer"; exit 1; }

# cutoff FILE: the cutoff's value in a saved component state.
cutoff() { grep -ao '<PARAM id="/Vantorel/VCF/Cutoff" value="[^"]*"' "$1" | sed 's/.*value="//; s/"$//'; }
saved_cutoff=$(cutoff "$work/base.bin")

# size_field FILE BYTES: overwrites the trailer's size field with the given
# eight little-endian bytes (as printf escapes).
size_field() { printf "$2" | dd of="$1" bs=1 seek=$(($(stat -c %s "$1") - trailer_id - 8)) conv=notrunc status=none; }
le64() { local v=$1 out="" i; for i in 0 1 2 3 4 5 6 7; do out+=$(printf '\\x%02x' $(((v >> (8 * i)) & 255))); done; echo "$out"; }

# private_data FILE BYTES: replaces the trailer's private data and its size.
private_data() {
  local body="$work/private.bin"
  printf "$2" >"$body"
  { head -c $((ours + 8)) "$work/base.bin"; cat "$body"; printf "$(le64 "$(stat -c %s "$body")")"; printf JUCEPrivateData; } >"$1"
}

# Each case: a name, the expected outcome and how the file is made from the
# base ($f). "restored N": our part of N bytes restored, with the saved cutoff;
# "refused N": the "not a Vantorel state" line for N bytes; "untouched": no
# state line, the cutoff as after construction.
cases=(
  "intact|restored $ours|:"
  "size field huge|restored $total|size_field \$f '\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x7f'"
  "size field negative|restored $total|size_field \$f '\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff'"
  "size field most negative|restored $total|size_field \$f '\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x80'"
  "size field one too large|restored $((ours - 1))|size_field \$f \"\$(le64 $((private + 1)))\""
  "size field one too small|restored $total|size_field \$f \"\$(le64 $((private - 1)))\""
  "size field the whole blob|restored $total|size_field \$f \"\$(le64 $((total - trailer_id - 16)))\""
  "size field zero|restored $total|size_field \$f \"\$(le64 0)\""
  "identifier cut at the end|restored $((total - 3))|truncate -s -3 \$f"
  "UTF-8 lead byte at the end|restored $total|truncate -s -1 \$f; printf '\\xe2' >>\$f"
  "trailer alone|untouched|tail -c $((total - ours)) $work/base.bin >\$f"
  "our part cut short|refused $((ours / 2))|{ head -c $((ours / 2)) $work/base.bin; tail -c $((total - ours)) $work/base.bin; } >\$f"
  "private data: 2^31-1 children|restored $ours|private_data \$f 'JUCEPrivateData\\x00\\x00\\x04\\xff\\xff\\xff\\x7f'"
  "private data: 2^31-1 properties|restored $ours|private_data \$f 'JUCEPrivateData\\x00\\x04\\xff\\xff\\xff\\x7f'"
  "private data: huge array|restored $ours|private_data \$f 'JUCEPrivateData\\x00\\x01\\x01Bypass\\x00\\x01\\x02\\x07\\x04\\xff\\xff\\xff\\x7f'"
  "private data: bypass on|restored $ours|private_data \$f 'JUCEPrivateData\\x00\\x01\\x01Bypass\\x00\\x01\\x01\\x02\\x00'"
)

construction_cutoff=$("$host" "$bundle" info --save-component-state "$work/fresh.bin" >/dev/null && cutoff "$work/fresh.bin")

run_case() {
  local name=$1 expect=$2 file=$3 options=${4:-}
  local dir="$work/case" out
  rm -rf "$dir" && mkdir -p "$dir"
  # shellcheck disable=SC2086
  if ! out=$(TMPDIR="$dir" timeout 60 "$host" "$bundle" info --load-component-state "$file" $options \
        --save-component-state "$dir/after.bin" 2>&1); then
    echo "FAIL: $name: the host did not survive"; tail -n 3 <<<"$out"; failed=1; return
  fi
  local log
  log=$(tr -d '\r' <"$dir/Korrimath_Vantorel/dsp_version.log" | grep '^\[STATE\]' || true)
  case $expect in
    restored*)
      grep -qE "^\[STATE\] restored v2 state \(${expect#restored } bytes\): 94 params by ID, preset \"Init\"$" <<<"$log" \
        || { echo "FAIL: $name: expected a restore of ${expect#restored } bytes, log: $log"; failed=1; }
      [ "$(cutoff "$dir/after.bin")" = "$saved_cutoff" ] || { echo "FAIL: $name: the cutoff was not restored"; failed=1; } ;;
    refused*)
      [ "$log" = "[STATE] setStateInformation ignored: not a Vantorel state (${expect#refused } bytes)" ] \
        || { echo "FAIL: $name: expected a refusal, log: $log"; failed=1; }
      [ "$(cutoff "$dir/after.bin")" = "$construction_cutoff" ] || { echo "FAIL: $name: the cutoff moved"; failed=1; } ;;
    untouched)
      [ -z "$log" ] || { echo "FAIL: $name: expected no state line, log: $log"; failed=1; }
      [ "$(cutoff "$dir/after.bin")" = "$construction_cutoff" ] || { echo "FAIL: $name: the cutoff moved"; failed=1; } ;;
  esac
}

for entry in "${cases[@]}"; do
  IFS='|' read -r name expect make <<<"$entry"
  f="$work/damaged.bin"
  cp "$work/base.bin" "$f"
  eval "$make"
  run_case "$name" "$expect" "$f"
done

# A host whose stream delivers the state in pieces: every piece must land
# after the one before.
run_case "read in pieces of 1000 bytes" "restored $ours" "$work/base.bin" "--read-piece 1000"

finish "damaged state"
