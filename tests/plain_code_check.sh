#!/usr/bin/env bash
# plain_code_check.sh <binary>: fails when code outside the x86-64-v3 build of
# the voice modules holds AVX (VEX or EVEX encoded) instructions. Such code
# would stop the plug-in with an illegal instruction on a processor without
# AVX; the classic cause is an inline function compiled for x86-64-v3 that the
# linker kept in place of its plain copy. vzeroupper runs only after a check
# of the processor.
set -euo pipefail
binary=$1
listing=$(objdump -d --no-show-raw-insn -C "$binary")
outside=$(awk '/^[0-9a-f]+ <.*>:$/ { fn = $0 }
               $2 ~ /^v/ && $2 != "vzeroupper" && fn !~ /vanto_x86_64_v3::/ { print fn }' <<<"$listing" | sort -u)
if [ -n "$outside" ]; then
  echo "AVX instructions outside the x86-64-v3 build of the voice modules:"
  head -20 <<<"$outside"
  exit 1
fi
inside=$(grep -c '^[0-9a-f]* <vanto_x86_64_v3::' <<<"$listing" || true)
echo "no AVX instruction outside the x86-64-v3 build ($inside functions in it)"
