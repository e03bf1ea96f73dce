#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, no window manager), with a
# temporary home and TMPDIR in the work folder; the command's status is the
# script's. The editor tests, the editor close race test and the X error trap
# check use it.
#   run-on-xvfb.sh [--screen <width>x<height>] <work folder> <command> [arguments...]
# The screen is 1700x960 unless given.
set -euo pipefail
screen=1700x960
if [ "${1-}" = --screen ]; then
  screen=$2
  shift 2
fi
work=$1
shift
rm -rf "$work"
mkdir -p "$work/tmp" "$work/home"

# Never :0: the framework falls back to :0 when DISPLAY is unset, so the
# headless tests running beside this one would attach to a server on :0 and
# die with it when it stops. Several tests start at once: a number that looked
# free may be taken by another Xvfb a moment later, whose socket then appears
# while ours is still starting, before it gives up. A display is ours only
# once its lock file holds our Xvfb's process id; otherwise the next number.
display=""
xvfb=""
trap '[ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }' EXIT
for n in $(seq 90 170); do
  [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
  Xvfb ":$n" -screen 0 "${screen}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    kill -0 "$xvfb" 2>/dev/null || break
    owner=""
    [ -e "/tmp/.X$n-lock" ] && read -r owner <"/tmp/.X$n-lock" 2>/dev/null || true
    if [ "$owner" = "$xvfb" ] && [ -e "/tmp/.X11-unix/X$n" ]; then
      display=$n
      break
    fi
    sleep 0.2
  done
  [ -z "$display" ] || break
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
[ -n "$display" ] || { echo "no X display could be started"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display"

TMPDIR="$work/tmp" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$@"
