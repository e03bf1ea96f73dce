#!/usr/bin/env bash
# Dumps the served files from the built resource table, then runs the page
# tests in headless Chromium: run-page-tests.sh <dump tool> <work folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dump=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
"$dump" "$work/served"
VANTOREL_SERVED="$work/served" NODE_PATH="$here/../../resources/node_modules" \
  node --test --test-concurrency=1 "$here"/*.test.mjs
