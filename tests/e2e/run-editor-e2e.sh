#!/usr/bin/env bash
# The real editor under Xvfb: opens it from the built bundle, kills the
# page's web process until the editor stops loading it, hides and shows the
# window and checks that the page comes back, kills the helper process and
# checks that it is started again, keeps a screenshot, checks that the page
# repaints what another window and a tooltip uncover, and checks the trace
# log. Given the factory preset folder
# and the parameter table, it also loads, saves and deletes a preset through
# the page's preset browser, with a temporary home for the user presets.
# When it fails, its pictures and logs are kept in a folder of their own
# beside the work folder (e2e-failures/), which later runs leave alone.
#   run-editor-e2e.sh [--screen <width>x<height>] <vantorel-open-editor> <bundle.vst3> <work folder>
#                     [<factory preset folder> <parameter table>]
# The screen is 1700x960 unless given.
set -euo pipefail
screen=1700x960
if [ "${1-}" = --screen ]; then
  screen=$2
  shift 2
fi
app=$1
bundle=$(realpath "$2")
work=$3
walk=()
if [ $# -ge 5 ]; then
  walk=("$(realpath "$4")" "$(realpath "$5")" "$work/home/.config/Korrimath/Vantorel/Presets")
fi

status=0
VANTOREL_WEBVIEW_CONSOLE=1 bash "$(dirname "$0")/run-on-xvfb.sh" --screen "$screen" "$work" "$app" "$bundle" \
  "$work/tmp/Korrimath_Vantorel/ui_trace.log" "$work/editor.png" 400 "${walk[@]}" || status=$?

log="$work/tmp/Korrimath_Vantorel/ui_trace.log"
echo "== trace log"
cat "$log" || true
# The clicks land at the page's design positions: the program leaves them out
# on a screen smaller than the design size (1651x922).
clicked=()
if [ "${screen%x*}" -ge 1651 ] && [ "${screen#*x}" -ge 922 ]; then
  clicked=('^\[UI->DSP\] path=/Vantorel/VCF/Env_Polarity rawValue=' '^\[UI->DSP\] path=/Vantorel/LFO/Wave rawValue=Saw ')
fi
for line in '\[EDITOR\] constructed; WebView2 runtime WebKitGTK ' '\[PAGE\] load #1 vantorel://editor/' \
            '^\[ResourceRequest\] /$' '^\[ResourceRequest\] /support.js' '^\[ResourceRequest\] /vendor/react.production.min.js' \
            '^\[ResourceRequest\] /assets/knob.png' '\[READY\] uiReady #1' \
            '^\[UI READY\] full state sync sent ([0-9]* params + BPM), 77 presets listed, build info v' \
            '\[PAGE\] web process ended #1 (crashed); loading the page again' \
            '\[PAGE\] load #2 vantorel://editor/' '\[READY\] uiReady #2' \
            '\[LOOP GUARD\] web process ended #3 (crashed); the page is not loaded again' \
            '\[PAGE\] the editor is shown again: loading the page again' '\[READY\] uiReady #4' \
            '\[PAGE\] helper process ended #1 (killed by signal 9); starting it again' '\[READY\] uiReady #5' \
            "${clicked[@]}"; do
  # Not a pipe: with pipefail, grep -q stopping early would fail the writer.
  if ! grep -q -- "$line" <(tr -d '\r' <"$log"); then
    echo "missing in the trace log: $line"
    status=1
  fi
done
# Every page that came back got the whole state again, after its own "uiReady".
readies=$(tr -d '\r' <"$log" | grep -c '\[READY\] uiReady #' || true)
syncs=$(tr -d '\r' <"$log" | grep -c '^\[UI READY\] full state sync sent' || true)
if [ "$readies" != 5 ] || [ "$syncs" != 5 ]; then
  echo "$readies pages announced themselves and $syncs full state syncs were sent, not 5 and 5"
  status=1
fi
if grep -q -e 'UNRECOGNISED' -e 'UI JS ERROR' -e 'vendor/babel' <(tr -d '\r' <"$log"); then
  echo "unexpected lines in the trace log"
  status=1
fi

if [ "$status" != 0 ]; then
  kept="$(dirname "$work")/e2e-failures/$(basename "$work")-$(date +%Y%m%d-%H%M%S)-$$"
  mkdir -p "$kept"
  cp "$work"/*.png "$log" "$work/xvfb.log" "$kept/" 2>/dev/null || true
  echo "pictures and logs of this run kept in $kept"
fi
exit $status
