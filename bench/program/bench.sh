#!/usr/bin/env bash
# The whole-program benchmark: the real program on the offscreen platform, started with
# -autostart against a private INN2 server on 127.0.0.1 holding 100 MiB of multi-part yEnc JPEG
# posts (1600x1200), 4 connections, with its windows' previews on and with "disableviewers" on.
# The two runs alternate (PROGRAM_BENCH_RUNS pairs, default 5, each into a fresh folder) and
# the medians are printed as "name value unit":
#   NAME_run          s      from the first file named to the last
#   NAME_window_busy  share  the window thread's CPU time over that span
#   program_4conn_preview_cost  x  the run with previews over the run without
# $1 filters the names (a regular expression, any letter case). Run by scripts/bench after the
# Release build.
set -euo pipefail
filter=${1:-.}
repeats=${PROGRAM_BENCH_RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
build=${PROGRAM_BENCH_BUILD:-$here/../../build/release}
program=$build/src/app/harlowen
server=$build/bench/download/download_bench_server
settings=$build/bench/program/program_bench_settings
runs=(program_4conn_preview program_4conn_nopreview)
wanted=()
for name in "${runs[@]}" program_4conn_preview_cost; do
  if grep -Eqi -- "$filter" <<<"$name"; then wanted+=("$name"); fi
done
[ ${#wanted[@]} -gt 0 ] || exit 0
for bin in "$program" "$server" "$settings"; do
  if [ ! -x "$bin" ]; then
    echo "bench.sh: build the Release tree with the windows first (scripts/bench): no $bin" >&2
    exit 1
  fi
done

work=$(mktemp -d)
server_bin=$server
source "$here/../bench_server.sh"
start_server 100

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

for name in "${runs[@]}"; do : >"$work/$name.run"; : >"$work/$name.busy"; done
for ((i = 1; i <= repeats; i++)); do
  for name in "${runs[@]}"; do
    previews=1
    [[ $name == *nopreview ]] && previews=0
    # A fresh start folder and store each time: dup.lst and the group pointer live there.
    run="$work/$name.$i"
    mkdir -p "$run/start" "$run/config/Kovrane"
    "$settings" "$run/config/Kovrane/registry.ini" "$address" "$group" "$run/files" 4 "$previews"
    read -r seconds busy < <(python3 "$here/measure.py" "$program" "$run/start" "$run/config" \
                                     "$run/files" "$files")
    echo "$seconds" >>"$work/$name.run"
    echo "$busy" >>"$work/$name.busy"
    rm -rf "$run"
  done
done
for name in "${runs[@]}"; do
  if [[ " ${wanted[*]} " == *" $name "* ]]; then
    echo "${name}_run $(median <"$work/$name.run") s"
    echo "${name}_window_busy $(median <"$work/$name.busy") share"
  fi
done
if [[ " ${wanted[*]} " == *" program_4conn_preview_cost "* ]]; then
  on=$(median <"$work/program_4conn_preview.run")
  off=$(median <"$work/program_4conn_nopreview.run")
  awk -v a="$on" -v b="$off" 'BEGIN { if (b > 0) printf "program_4conn_preview_cost %.2f x\n", a / b }'
fi
