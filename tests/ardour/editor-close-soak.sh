#!/usr/bin/env bash
# A hand tool, not a test (ctest does not run it): Debian 12's Ardour 7.3 in
# its own window on Xvfb with the openbox window manager and no compositing
# manager, a session whose tracks carry the plug-in, and the plug-in's window
# closed and opened again many times, each close after a click into the page
# (focus in the web view's window). It counts the closes Ardour survives and
# keeps Ardour's last words when it exits (an X error such as BadWindow,
# request_code 15, X_QueryTree, from the framework's focus handling on the
# plug-in's own X connection).
#
#   tests/ardour/editor-close-soak.sh [options] <Vantorel.vst3> <work folder>
#     -i 1|2      instances: tracks with the plug-in, all their windows open
#                 (default 1); with two, the closes go to each window in turn
#     -n CLOSES   closes per run (default 100)
#     -r RUNS     runs, each a fresh Ardour on a fresh copy of the session
#                 (default 1)
#     -c MODE     how the window is closed: "button" clicks the close button
#                 of openbox's title bar (default), "key" sends Alt+F4 (the
#                 same close action of openbox), "wmctrl" asks through
#                 _NET_CLOSE_WINDOW. Only the button made Ardour exit here:
#                 the press on the frame moves the focus just before the
#                 frame goes (no exit in 80 closes each with key and wmctrl)
#     -C          no click into the page before each close
#     -d SECONDS  pause between the click into the page and the close (0.3)
#     -g          gdb attaches to Ardour and writes the stack at every X
#                 error (a break on libX11's _XError, which also sees the
#                 errors a handler then drops) to the run's gdb.log
#   e.g. tests/ardour/editor-close-soak.sh -i 2 -n 100 -r 3 \
#          build/release/Vantorel_artefacts/Release/VST3/Vantorel.vst3 /tmp/soak
#
# It prints one line per run, e.g. "run 2: 1 instance(s), close by button:
# Ardour exited at close 7 (exit status 1): The error was 'BadWindow ...'
# (Details: ... request_code 15 ...)" or "...: 100 closes, no exit", and
# writes them to <work folder>/summary.txt; each run's folder keeps Ardour's
# output (ardour.log), the plug-in's trace log (tmp/Korrimath_Vantorel/) and
# a screenshot when something did not come up.
#
# Needs Debian's ardour, xvfb, openbox, xdotool, wmctrl, x11-utils and
# imagemagick (and gdb for -g). openbox, wmctrl and gdb are not in
# scripts/install-deps.sh, since no test needs them: `apt-get install openbox
# wmctrl gdb` first. Nothing of the user's is read or written: Ardour's
# configuration, caches and the plug-in's logs and presets live in the work
# folder, which is emptied first (only an empty folder or one this tool made
# is accepted). The
# screen positions of the Mixer's plug-in entries are those of this screen
# size and Ardour's default layout; a run stops with a screenshot when a
# window does not appear.
set -euo pipefail

instances=1 closes=100 runs=1 close_mode=button click_page=1 click_pause=0.3 debugger=0
while getopts "i:n:r:c:Cd:g" opt; do
  case $opt in
    i) instances=$OPTARG ;;
    n) closes=$OPTARG ;;
    r) runs=$OPTARG ;;
    c) close_mode=$OPTARG ;;
    C) click_page=0 ;;
    d) click_pause=$OPTARG ;;
    g) debugger=1 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || { echo "usage: $0 [options] <Vantorel.vst3> <work folder> (see the header)"; exit 2; }
[[ $instances =~ ^[12]$ ]] || { echo "-i takes 1 or 2"; exit 2; }
[[ $close_mode =~ ^(button|key|wmctrl)$ ]] || { echo "-c takes button, key or wmctrl"; exit 2; }
bundle=$(realpath "$1")
work=$2
for tool in ardour ardour7-lua Xvfb openbox xdotool wmctrl xwininfo xprop import; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see the header)"; exit 1; }
done
[ "$debugger" -eq 0 ] || command -v gdb >/dev/null || { echo "missing gdb (see the header)"; exit 1; }
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "missing $scanner (package ardour)"; exit 1; }

if [ -e "$work" ] && [ -n "$(ls -A "$work")" ] && [ ! -e "$work/summary.txt" ]; then
  echo "$work holds files this tool did not make: give an empty or new folder"; exit 2
fi
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
: >"$work/summary.txt"

# The screen leaves room for Ardour's main window on the left and the
# plug-in's windows (1651 x 922 page, Ardour's bar above it) side by side
# with it, stacked: nothing covers the Mixer's plug-in entries, so a window
# is opened again where the user would double-click.
screen_w=3600 screen_h=2100
main_geometry=0,0,0,1200,1000
window_slots=("1240 0" "1240 1050")
# The neutral spot of the page clicked before a close: the strip between the
# two rows of panels, away from every control.
page_w=1651 page_h=922 page_click="300 672"

# ---- the X server and the window manager, one pair for all runs
# A display of our own, never :0 (a framework process of another test with
# no DISPLAY falls back to :0). Two tools started at once may pick the same
# free number: the one whose server did not get it tries the next.
display="" xvfb=""
for n in $(seq 90 130); do
  [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
  Xvfb ":$n" -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    { [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb" 2>/dev/null; } && break
    sleep 0.1
  done
  if kill -0 "$xvfb" 2>/dev/null && [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb" ]; then
    display=$n; break
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }
ardour_pid=""
cleanup() {
  [ -n "$ardour_pid" ] && kill -KILL "$ardour_pid" 2>/dev/null || true
  [ -n "${openbox_pid:-}" ] && kill "$openbox_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.2; done

# ---- Ardour's private home: configuration, plug-in cache, the bundle
home=$work/home
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
unset WAYLAND_DISPLAY XDG_DATA_HOME
mkdir -p "$home/.config/ardour7" "$home/vst3"
touch "$home/.config/ardour7/.a7" "$home/.config/ardour7/.nevernag"
# A copy that keeps the file times: Ardour ignores a plug-in cache written in
# the same second as the library.
cp -a "$bundle" "$home/vst3/"
search_path=$(sed 's/&/\&amp;/g; s/"/\&quot;/g; s/</\&lt;/g' <<<"$home/vst3")
# The Dummy backend, started without the Audio/MIDI Setup dialog.
cat >"$home/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-vst3" value="$search_path"/>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="discover-plugins-on-start" value="1"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML
(unset DISPLAY; LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -q -f "$home/vst3/$(basename "$bundle")") \
  >"$work/scanner.log" 2>&1 || { echo "Ardour's scanner did not index the bundle (see $work/scanner.log)"; exit 1; }
library=$(find "$home/vst3" -name '*.so' -path '*x86_64-linux*' | head -n 1)
find "$home/.cache/ardour7/vst" -name '*.v3i' -exec touch -d "@$(($(stat -c %Y "$library") + 1))" {} +

# ---- the session, made once with Ardour's Lua tool: one MIDI track per
# instance, each with the plug-in
cat >"$work/make-session.lua" <<'LUA'
local folder, count = arg[1], tonumber (arg[2])
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
assert (create_session (folder, "soak", 48000), "no session")
for i = 1, count do
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "synth" .. i,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local proc = ARDOUR.LuaAPI.new_plugin (Session, "Vantorel", ARDOUR.PluginType.VST3, "")
	assert (not proc:isnil (), "Ardour does not know the plug-in")
	tracks:front ():add_processor_by_index (proc, 0, nil, true)
end
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("session made")
LUA
(unset DISPLAY; timeout -k 10 120 ardour7-lua "$work/make-session.lua" "$work/session" "$instances") \
  >"$work/make-session.log" 2>&1 || { echo "no session (see $work/make-session.log)"; exit 1; }

# gdb, attached to Ardour with -g: the stack at every X error, then on.
cat >"$work/xerror.gdb" <<'GDB'
set pagination off
handle SIGPIPE SIGUSR1 SIGUSR2 SIGTERM SIG32 SIG33 SIG34 SIG35 nostop noprint pass
set breakpoint pending on
break _XError
commands 1
  bt 30
  continue
end
continue
GDB

# ---- helpers
alive() { kill -0 "$ardour_pid" 2>/dev/null; }
# wait_for SECONDS COMMAND...: polls every 0.1 s while Ardour lives.
wait_for() {
  local tenths=$(($1 * 10)) i
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    alive || return 1
    sleep 0.1
  done
  return 1
}
# plugin_window K: the id of the open plug-in window of track synthK, or "".
plugin_window() { wmctrl -l | awk -v t="synth$1:" '$4 == t && /Vantorel/ { print $1; exit }'; }
has_window() { [ -n "$(plugin_window "$1")" ]; }
no_window() { [ -z "$(plugin_window "$1")" ]; }
main_window() { wmctrl -l | awk '/soak - Ardour$/ { print $1; exit }'; }
has_main_window() { [ -n "$(main_window)" ]; }
# page K: "id x y" of the web view helper's window (the page) inside plug-in
# window K, x y its absolute position; "" while there is none.
page() {
  local id
  id=$(plugin_window "$1")
  [ -n "$id" ] || return 0
  xwininfo -tree -id "$id" 2>/dev/null | awk -v size=" ${page_w}x${page_h}+" '
    /"vantorel-webview"/ && index($0, size) {
      split($NF, p, "+"); print $1, p[2], p[3]; exit }'
}
has_page() { [ -n "$(page "$1")" ]; }
# geometry ID: "x y width height left right top bottom" of a client window
# and openbox's frame extents around it.
geometry() {
  local x y w h
  read -r x y w h < <(xwininfo -id "$1" | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
  echo "$x $y $w $h $(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
}
focused() { printf '0x%x' "$(xdotool getwindowfocus -f 2>/dev/null || echo 0)"; }
shot() { import -window root -resize 50% "$1" 2>/dev/null || true; }

# open_window K: double-click the plug-in entry on track K's Mixer strip
# and wait for its window and the page inside it; the first time, the window
# goes to its slot (Ardour keeps the place when it opens it again).
open_window() {
  local k=$1 id slot x y rest
  xdotool mousemove ${strip_entry[$k]} click --repeat 2 --delay 80 1
  wait_for 30 has_window "$k" || return 1
  id=$(plugin_window "$k")
  slot=${window_slots[$((k - 1))]}
  read -r x y rest < <(geometry "$id")
  if [ "$x" -lt "${slot% *}" ]; then
    wmctrl -i -r "$id" -e "0,${slot% *},${slot#* },-1,-1"
    sleep 0.5
  fi
  wait_for 30 has_page "$k" || return 1
  # The page's process loads the page and the plug-in embeds its window:
  # let that settle before the first click.
  sleep "$settle"
}

# click_page K: a click on a neutral spot of the page, again until the focus
# is in the page's window (a click into a page that has the focus gives it
# back to Ardour's window); prints the clicks it took, 0 when it never got it.
click_page() {
  local id x y n
  read -r id x y < <(page "$1")
  [ -n "$id" ] || { echo 0; return; }
  for n in 1 2 3 4; do
    xdotool mousemove $((x + ${page_click% *})) $((y + ${page_click#* })) click 1
    sleep 0.15
    if [ "$(focused)" = "$(printf '0x%x' "$id")" ]; then echo "$n"; return; fi
  done
  echo 0
}

# close_window K: the window manager's close of plug-in window K.
close_window() {
  local id x y w h left right top bottom
  id=$(plugin_window "$1")
  [ -n "$id" ] || return 1
  case $close_mode in
    # To the active window, which the click into the page made this one:
    # activating it here would move the focus out of the page first.
    key) xdotool key alt+F4 ;;
    wmctrl) wmctrl -i -c "$id" ;;
    button)
      # openbox's default title bar: the close button is the rightmost, its
      # middle 12 pixels in from the frame's right edge, half-way down the bar.
      read -r x y w h left right top bottom < <(geometry "$id")
      xdotool mousemove $((x + w + right - 12)) $((y - top / 2)) click 1 ;;
  esac
}

# ---- the runs
# Ardour's main window (placed at 0,0, 1200 x 1000) and its Mixer: the
# plug-in entries of the first two strips, measured on this layout.
declare -A strip_entry=([1]="306 207" [2]="415 207")
settle=1.5
summary() { echo "$1" | tee -a "$work/summary.txt"; }

for run in $(seq "$runs"); do
  dir=$work/run$run
  mkdir -p "$dir/tmp"
  cp -a "$work/session" "$dir/session"
  # The plug-in's trace log and the page's logs land in the run's tmp/.
  TMPDIR=$dir/tmp ardour -n -a "$dir/session/soak.ardour" >"$dir/ardour.log" 2>&1 &
  ardour_pid=$!
  if [ "$debugger" -eq 1 ]; then
    # Once the launcher script has made way for Ardour's binary.
    for _ in $(seq 100); do
      [[ $(readlink "/proc/$ardour_pid/exe" 2>/dev/null) == */ardour-* ]] && break
      sleep 0.1
    done
    gdb -q -batch -nx -x "$work/xerror.gdb" -p "$ardour_pid" >"$dir/gdb.log" 2>&1 &
  fi
  outcome="" done_closes=0 refocus=0 no_focus=0
  if ! wait_for 90 has_main_window; then
    outcome="Ardour's window did not come up"
  else
    sleep 3
    main=$(main_window)
    wmctrl -i -r "$main" -b remove,maximized_vert,maximized_horz
    wmctrl -i -r "$main" -e "0,$main_geometry"
    sleep 1
    xdotool windowactivate --sync "$main" key alt+m
    sleep 2
    for k in $(seq "$instances"); do
      open_window "$k" || { outcome="the plug-in window $k did not open"; break; }
    done
  fi
  while [ -z "$outcome" ] && [ "$done_closes" -lt "$closes" ]; do
    k=$((done_closes % instances + 1))
    if [ "$click_page" -eq 1 ]; then
      clicks=$(click_page "$k")
      [ "$clicks" -gt 1 ] && refocus=$((refocus + 1))
      [ "$clicks" -eq 0 ] && no_focus=$((no_focus + 1))
      sleep "$click_pause"
    fi
    alive || { outcome="Ardour exited before close $((done_closes + 1)) (while clicking into the page)"; break; }
    close_window "$k" || { outcome="plug-in window $k was not there to close"; break; }
    wait_for 10 no_window "$k"
    sleep 0.5
    if ! alive; then
      outcome="Ardour exited at close $((done_closes + 1))"; break
    fi
    done_closes=$((done_closes + 1))
    if ! open_window "$k"; then
      if alive; then outcome="plug-in window $k did not open again after close $done_closes"
      else outcome="Ardour exited after close $done_closes, while the window opened again"; fi
      break
    fi
  done
  if alive; then
    [ -z "$outcome" ] || shot "$dir/stuck.png"
    kill -TERM "$ardour_pid" 2>/dev/null || true
    for _ in $(seq 50); do alive || break; sleep 0.2; done
    kill -KILL "$ardour_pid" 2>/dev/null || true
    wait "$ardour_pid" 2>/dev/null || true
    [ -n "$outcome" ] || outcome="$done_closes closes, no exit"
  else
    status=0
    wait "$ardour_pid" || status=$?
    words=$(grep -m1 -A3 'X Window System error' "$dir/ardour.log" | grep -E "The error was|Details" | tr -s ' ' | tr '\n' ' ' || true)
    [ -n "$words" ] || words=$(tail -n 3 "$dir/ardour.log" | tr '\n' ' ')
    outcome="$outcome (exit status $status): $words"
  fi
  ardour_pid=""
  focus_note=""
  [ "$click_page" -eq 1 ] && focus_note=" [focus in the page took more than one click $refocus times, never came $no_focus times]"
  errors_note=""
  if [ "$debugger" -eq 1 ]; then
    sleep 1
    # Every X error passes _XError, also one that a handler then ignores:
    # how many there were, and the request and the caller of each kind.
    errors_note=" [X errors seen by gdb: $(grep -c 'hit Breakpoint 1' "$dir/gdb.log" || true)$(
      awk '/hit Breakpoint 1/ { n = 0; next }
           /^#0 / && n == 0 && !/_XError/ { n = 9 }
           /^#[0-9]+ / && n < 3 && !/_XError|_XReply| in  \(\)/ {
             sub(/^#[0-9]+ +(0x[0-9a-f]+ in )?/, ""); sub(/ \(.*/, ""); f[n++] = $0
             if (n == 2) { k = f[0] " <- " f[1]; count[k]++ } }
           END { for (k in count) printf "; %d x %s", count[k], k }' "$dir/gdb.log")]"
  fi
  summary "run $run: $instances instance(s), close by $close_mode: $outcome$focus_note$errors_note"
done
