# Shared by the hosted checks: sourced after `set -euo pipefail` with the
# host binary and the bundle as the first two arguments. Each check gets its
# own temporary folder (also the plug-in's TMPDIR, so its logs land there),
# a failure flag and small helpers to read the host's "name: value" lines.
host=$1
bundle=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
failed=0

# field OUTPUT NAME: the value of the line "NAME: value" of the host's output.
field() { sed -n "s/^$2: //p" <<<"$1"; }

# check OUTPUT LINE: LINE must be one of the output's lines.
check() { if ! grep -qxF "$2" <<<"$1"; then echo "FAIL: expected line '$2'"; failed=1; fi; }

# finish WHAT: reports and exits with the failure flag.
finish() { [ "$failed" -eq 0 ] && echo "hosted $1 checks passed"; exit "$failed"; }
