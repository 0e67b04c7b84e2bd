#!/bin/sh
# check_temp_folder.sh PROGRAM CORPUS: a fuzz target that needs files makes them under TMPDIR
# and leaves nothing there, and removes what a crashed run of it left; where TMPDIR cannot be
# used it stops rather than write elsewhere.
prog=$1
corpus=$2
name=${prog##*/fuzz_}
base=$(mktemp -d) || exit 1
trap 'rm -rf "$base"' EXIT
if TMPDIR=$base/missing "$prog" "$corpus" >"$base.log" 2>&1; then
  echo "$prog ran with TMPDIR at a folder that does not exist"
  rm -f "$base.log"
  exit 1
fi
rm -f "$base.log"
# Left by a run that crashed (no process has that number), and one that is not ours to remove.
mkdir -p "$base/fuzz_$name.999999999.crashed" "$base/fuzz_$name.kept"
echo left >"$base/fuzz_$name.999999999.crashed/input"
TMPDIR=$base "$prog" "$corpus" || exit 1
left=$(ls -A "$base")
if [ "$left" != "fuzz_$name.kept" ]; then
  echo "$prog left in TMPDIR: $left"
  exit 1
fi
