#!/usr/bin/env bash
# The real editor under Xvfb: opens it from the built bundle, keeps a
# screenshot and checks the trace log.
#   run-editor-e2e.sh <vantorel-open-editor> <bundle.vst3> <work folder>
set -euo pipefail
app=$1
bundle=$(realpath "$2")
work=$3
rm -rf "$work"
mkdir -p "$work/tmp" "$work/home"

# A display of our own; Xvfb picks a free number and reports it.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1700x960x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
read -r -t 20 display <"$work/display"
export DISPLAY=":$display"

status=0
VANTOREL_WEBVIEW_CONSOLE=1 TMPDIR="$work/tmp" HOME="$work/home" "$app" "$bundle" "$work/tmp/Korrimath_Vantorel/ui_trace.log" \
  "$work/editor.png" 30 || status=$?

log="$work/tmp/Korrimath_Vantorel/ui_trace.log"
echo "== trace log"
cat "$log" || true
for line in '\[EDITOR\] constructed; WebView2 runtime WebKitGTK ' '\[PAGE\] load #1 vantorel://editor/' \
            '^\[ResourceRequest\] /$' '^\[ResourceRequest\] /support.js' '^\[ResourceRequest\] /vendor/react.production.min.js' \
            '^\[ResourceRequest\] /assets/knob.png' '\[READY\] uiReady #1'; do
  if ! tr -d '\r' <"$log" | grep -q -- "$line"; then
    echo "missing in the trace log: $line"
    status=1
  fi
done
if tr -d '\r' <"$log" | grep -q -e 'UNRECOGNISED' -e 'UI JS ERROR' -e 'vendor/babel'; then
  echo "unexpected lines in the trace log"
  status=1
fi
exit $status
