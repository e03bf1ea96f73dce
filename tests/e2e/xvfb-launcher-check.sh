#!/usr/bin/env bash
# run-on-xvfb.sh loses the race for its first display number to another Xvfb
# started a moment after the number looked free, whose socket appears while
# ours is still starting: the command must run on a display of its own, never
# on the other server's.
#   xvfb-launcher-check.sh <run-on-xvfb.sh> <work folder>
set -euo pipefail
launcher=$(realpath "$1")
work=$2
rm -rf "$work"
mkdir -p "$work/bin"
real_xvfb=$(command -v Xvfb)

# Stands in for Xvfb on the launcher's PATH. The first time, another server
# takes the display first and ours starts only two seconds later (and then
# gives up, the display being taken); afterwards it is the real Xvfb.
cat >"$work/bin/Xvfb" <<EOF
#!/usr/bin/env bash
if mkdir "$work/raced" 2>/dev/null; then
  n=\${1#:}
  "$real_xvfb" "\$1" -screen 0 640x480x24 -nolisten tcp -noreset >"$work/other-xvfb.log" 2>&1 &
  echo "\$n \$!" >"$work/other"
  for _ in \$(seq 100); do [ -e "/tmp/.X11-unix/X\$n" ] && break; sleep 0.1; done
  sleep 2
fi
exec "$real_xvfb" "\$@"
EOF
chmod +x "$work/bin/Xvfb"
trap '[ ! -e "$work/other" ] || { read -r _ pid <"$work/other"; kill "$pid" 2>/dev/null || true; }' EXIT

status=0
PATH="$work/bin:$PATH" bash "$launcher" "$work/run" sh -c 'echo "$DISPLAY" >"$0/display"' "$work" || status=$?
[ -e "$work/other" ] || { echo "the other server was never started"; exit 1; }
read -r other _ <"$work/other"
used=$(cat "$work/display" 2>/dev/null || echo "none")
echo "the other server took :$other; the command ran on $used (launcher status $status)"
[ "$status" = 0 ] && [ "$used" != none ] && [ "$used" != ":$other" ]
