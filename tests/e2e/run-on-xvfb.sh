#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, no window manager), with a
# temporary home and TMPDIR in the work folder; the command's status is the
# script's. The editor close race test and the X error trap check use it.
#   run-on-xvfb.sh <work folder> <command> [arguments...]
set -euo pipefail
work=$1
shift
rm -rf "$work"
mkdir -p "$work/tmp" "$work/home"

# Never :0 (see run-editor-e2e.sh): the first free number from 131 on, apart
# from the editor test's range; the next one when another test took it first.
display=""
xvfb=""
trap '[ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }' EXIT
for n in $(seq 131 170); do
  [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
  Xvfb ":$n" -screen 0 1700x960x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null && { display=$n; break; }
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.2
  done
  [ -z "$display" ] || break
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
[ -n "$display" ] || { echo "no X display could be started"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display"

TMPDIR="$work/tmp" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$@"
