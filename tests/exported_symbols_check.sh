#!/usr/bin/env bash
# exported_symbols_check.sh <plug-in library>: the library's dynamic symbol
# table defines exactly the three VST3 entry points, as global functions a
# host can find. Anything more is the plug-in's insides: a host that binds
# plug-in symbols globally could mix them up with another plug-in's of the
# same name (every framework plug-in names its resources BinaryData::...).
set -euo pipefail
library=$1
expected=$'GetPluginFactory\nModuleEntry\nModuleExit'

defined=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort)
if [ "$defined" != "$expected" ]; then
  extra=$(comm -23 <(echo "$defined") <(echo "$expected"))
  missing=$(comm -13 <(echo "$defined") <(echo "$expected"))
  echo "FAIL: the dynamic symbol table defines $(grep -c . <<<"$defined") symbols; expected only the three entry points"
  [ -n "$missing" ] && echo "missing: $missing"
  if [ -n "$extra" ]; then
    echo "$(grep -c . <<<"$extra") more, among them:"
    head -20 <<<"$extra" | c++filt
  fi
  exit 1
fi

# Each one a global, default-visibility function in the dynamic table.
failed=0
for name in GetPluginFactory ModuleEntry ModuleExit; do
  if ! readelf --dyn-syms --wide "$library" | awk -v n="$name" '$8 == n && $4 == "FUNC" && $5 == "GLOBAL" && $6 == "DEFAULT" && $7 != "UND" { found = 1 } END { exit !found }'; then
    echo "FAIL: $name is not an exported function"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "the library exports exactly GetPluginFactory, ModuleEntry and ModuleExit"
exit "$failed"
