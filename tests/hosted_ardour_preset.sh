#!/usr/bin/env bash
# Debian's Ardour 7.3 with the built bundle, headless (its Lua session tool and
# the Dummy backend, no display): a preset of the plug-in saved through Ardour
# and loaded again. Ardour 7.3 waits in restartComponent on a lock that its
# own preset load holds, so a plug-in that calls back into the host from
# inside setComponentState freezes it for good: a run that times out is a
# failure. Once the load has returned, Ardour must not take the preset as
# modified (its "*"), which it does when a value changes after the load.
# Ardour's headless runs also crash now and then on their own (also without
# this plug-in): a run that dies by a signal is tried again, a few times at
# most.
set -euo pipefail
bundle=$(realpath "$1")
script=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/ardour/preset_round_trip.lua
lua=/usr/bin/ardour7-lua
scanner=/usr/lib/ardour7/ardour-vst3-scanner
for tool in "$lua" "$scanner"; do [ -x "$tool" ] || { echo "missing $tool (package ardour)"; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Ardour's configuration, plug-in cache and presets, and the plug-in's logs
# and user folders, all in the temporary folder: nothing of the user's is read
# or written, and no display is needed.
export HOME="$work/home" TMPDIR="$work" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
unset DISPLAY WAYLAND_DISPLAY XDG_DATA_HOME
mkdir -p "$HOME/.config/ardour7"

# Ardour looks for VST3 bundles only in its search path and takes them from
# its cache, which its scanner writes: the search path is the build tree's
# folder of the bundle.
search_path=$(dirname "$bundle" | sed 's/&/\&amp;/g; s/"/\&quot;/g; s/</\&lt;/g')
cat >"$HOME/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-vst3" value="$search_path"/>
  </Config>
</Ardour>
XML
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -q -f "$bundle" \
  || { echo "FAIL: Ardour's scanner did not index the bundle"; exit 1; }
# Ardour takes the cache only when it is newer, in whole seconds, than the
# plug-in's library, which a build may have written in the same second.
library="$bundle/Contents/x86_64-linux/$(basename "$bundle" .vst3).so"
find "$HOME/.cache/ardour7/vst" -name '*.v3i' -exec touch -d "@$(($(stat -c %Y "$library") + 1))" {} +

limit=60
for attempt in 1 2 3; do
  rm -rf "$work/session"
  status=0
  out=$(timeout -k 10 "$limit" "$lua" "$script" "$work/session" 2>&1) || status=$?
  # 124: the time ran out; 137: it then ignored the TERM and was killed.
  # Any other status above 128 is a signal of Ardour's own.
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    grep -E '^(saved|changed|loaded|after load) ' <<<"$out" || true
    echo "FAIL: Ardour did not finish within $limit s (it froze loading the preset)"
    exit 1
  fi
  if [ "$status" -gt 128 ] && [ "$attempt" -lt 3 ]; then
    echo "Ardour died by signal $((status - 128)) (attempt $attempt), trying again"
    continue
  fi
  break
done

lines=$(grep -E '^(saved|changed|loaded|after load|modified since the preset|closed)( |$)' <<<"$out" || true)
echo "$lines"
failed=0
saved=$(sed -n 's/^saved //p' <<<"$lines")
changed=$(sed -n 's/^changed //p' <<<"$lines")
after=$(sed -n 's/^after load //p' <<<"$lines")
if [ "$status" -ne 0 ] || [ -z "$saved" ] || [ -z "$changed" ] || [ -z "$after" ]; then
  tail -n 20 <<<"$out"
  echo "FAIL: the round trip did not get through (Ardour's exit status $status)"; failed=1
else
  # Within 1e-4 (the values are printed with six decimals).
  near() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d < 1e-4 && d > -1e-4) }'; }
  near "$saved" "$changed" && { echo "FAIL: the cutoff did not move after the save"; failed=1; }
  near "$saved" "$after" || { echo "FAIL: after the load the cutoff is $after, saved was $saved"; failed=1; }
  grep -qx 'loaded true' <<<"$lines" || { echo "FAIL: Ardour reports the preset as not loaded"; failed=1; }
  # Nothing the plug-in does after the load may count as an edit of it.
  grep -qx 'modified since the preset 0' <<<"$lines" ||
    { echo "FAIL: Ardour marks the preset it has just loaded as modified"; failed=1; }
fi
[ "$failed" -eq 0 ] && echo "Ardour preset round trip passed"
exit "$failed"
