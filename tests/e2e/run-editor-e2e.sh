#!/usr/bin/env bash
# The real editor under Xvfb: opens it from the built bundle, kills the
# page's web process until the editor stops loading it, hides and shows the
# window and checks that the page comes back, kills the helper process and
# checks that it is started again, keeps a screenshot, checks that the page
# repaints what another window and a tooltip uncover, and checks the trace
# log. Given the factory preset folder
# and the parameter table, it also loads, saves and deletes a preset through
# the page's preset browser, with a temporary home for the user presets.
#   run-editor-e2e.sh <vantorel-open-editor> <bundle.vst3> <work folder>
#                     [<factory preset folder> <parameter table>]
set -euo pipefail
app=$1
bundle=$(realpath "$2")
work=$3
walk=()
if [ $# -ge 5 ]; then
  walk=("$(realpath "$4")" "$(realpath "$5")" "$work/home/.config/Korrimath/Vantorel/Presets")
fi
rm -rf "$work"
mkdir -p "$work/tmp" "$work/home"

# A display of our own, never :0: the framework falls back to :0 when
# DISPLAY is unset, so the headless tests running beside this one would
# attach to a server on :0 and die with it when it stops.
display=""
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }
Xvfb ":$display" -screen 0 1700x960x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.2; done
export DISPLAY=":$display"

status=0
VANTOREL_WEBVIEW_CONSOLE=1 TMPDIR="$work/tmp" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$app" "$bundle" \
  "$work/tmp/Korrimath_Vantorel/ui_trace.log" "$work/editor.png" 90 "${walk[@]}" || status=$?

log="$work/tmp/Korrimath_Vantorel/ui_trace.log"
echo "== trace log"
cat "$log" || true
for line in '\[EDITOR\] constructed; WebView2 runtime WebKitGTK ' '\[PAGE\] load #1 vantorel://editor/' \
            '^\[ResourceRequest\] /$' '^\[ResourceRequest\] /support.js' '^\[ResourceRequest\] /vendor/react.production.min.js' \
            '^\[ResourceRequest\] /assets/knob.png' '\[READY\] uiReady #1' \
            '^\[UI READY\] full state sync sent ([0-9]* params + BPM), 77 presets listed, build info v' \
            '\[PAGE\] web process ended #1 (crashed); loading the page again' \
            '\[PAGE\] load #2 vantorel://editor/' '\[READY\] uiReady #2' \
            '\[LOOP GUARD\] web process ended #3 (crashed); the page is not loaded again' \
            '\[PAGE\] the editor is shown again: loading the page again' '\[READY\] uiReady #4' \
            '\[PAGE\] helper process ended #1 (killed by signal 9); starting it again' '\[READY\] uiReady #5' \
            '^\[UI->DSP\] path=/Vantorel/VCF/Env_Polarity rawValue=' \
            '^\[UI->DSP\] path=/Vantorel/LFO/Wave rawValue=Saw '; do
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
exit $status
