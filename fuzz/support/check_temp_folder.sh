#!/bin/sh
# check_temp_folder.sh PROGRAM CORPUS: a fuzz target that needs files makes them under TMPDIR
# and leaves nothing there; where TMPDIR cannot be used it stops rather than write elsewhere.
prog=$1
corpus=$2
base=$(mktemp -d) || exit 1
trap 'rm -rf "$base"' EXIT
if TMPDIR=$base/missing "$prog" "$corpus" >"$base.log" 2>&1; then
  echo "$prog ran with TMPDIR at a folder that does not exist"
  rm -f "$base.log"
  exit 1
fi
rm -f "$base.log"
TMPDIR=$base "$prog" "$corpus" || exit 1
left=$(ls -A "$base")
if [ -n "$left" ]; then
  echo "$prog left in TMPDIR: $left"
  exit 1
fi
