#!/usr/bin/env bash
# The end-to-end download benchmark: private INN2 servers on 127.0.0.1, one holding 100 MiB of
# multi-part yEnc JPEG posts and one holding a single 200 KB picture, downloaded by the headless
# driver with 1 and 4 connections, previews on and off. Each run is repeated (DOWNLOAD_BENCH_RUNS,
# default 5, each into a fresh folder) and the median is printed as "name value unit":
#   NAME_run       s         the whole run, from Start to the last file
#   NAME           MB/s      files written per second of the whole run (100 MiB only)
#   NAME_transfer  MB/s      the same from the first article on (100 MiB only)
#   NAME_cpu       s/100MiB  the driver's CPU time (100 MiB only)
#   NAME_idle      %         the share of the transfer the message workers spent off the CPU
#   NAME_fetch_only s        a client that only fetches the same articles over as many
#                            connections (fetch_only), run alternately with the whole run
#   NAME_ratio     x         the whole run over the fetch-only run (medians)
# $1 filters the names (a regular expression, any letter case). Run by scripts/bench after the
# Release build.
set -euo pipefail
filter=${1:-.}
repeats=${DOWNLOAD_BENCH_RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
bin=${DOWNLOAD_BENCH_BIN:-$here/../../build/release/bench/download}
runs=(download_1conn_preview download_1conn_nopreview download_4conn_preview download_4conn_nopreview
      download_picture_1conn_preview download_picture_4conn_preview)
wanted=()
for name in "${runs[@]}"; do
  if grep -Eqi -- "$filter" <<<"$name"; then wanted+=("$name"); fi
done
[ ${#wanted[@]} -gt 0 ] || exit 0
if [ ! -x "$bin/download" ] || [ ! -x "$bin/download_bench_server" ] || [ ! -x "$bin/fetch_only" ]; then
  echo "bench.sh: build the Release tree first (scripts/bench)" >&2
  exit 1
fi

work=$(mktemp -d)
server_bin=$bin/download_bench_server
source "$here/../bench_server.sh"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

for name in "${wanted[@]}"; do
  connections=${name##*_picture_}
  connections=${connections#download_}
  connections=${connections%%conn_*}
  preview=()
  [[ $name == *nopreview ]] && preview=(--no-preview)
  # The 100 MiB runs come first, then the one-picture runs: one server at a time.
  kind=big
  [[ $name == download_picture_* ]] && kind=picture
  if [ "$kind" != "${served:-}" ]; then
    if [ "$kind" = picture ]; then start_server 0 660x500; else start_server 100; fi
    served=$kind
  fi
  : >"$work/seconds" ; : >"$work/rate" ; : >"$work/transfer" ; : >"$work/cpu" ; : >"$work/idle" ; : >"$work/fetch"
  for ((i = 1; i <= repeats; i++)); do
    # A fresh folder each time: the group pointers and dup.lst live in the current folder.
    run="$work/$name.$i"
    mkdir -p "$run"
    TIMEFORMAT='%U %S'
    { time (cd "$run" && "$bin/download" --server "$address" --group "$group" --dir "$run/files" \
              --connections "$connections" "${preview[@]}" >"$run/out.txt"); } 2>"$run/time.txt"
    summary=$(tail -n 1 "$run/out.txt")
    # downloaded N files, B bytes in S s, R MB/s
    read -r _ got _ bytes _ _ seconds _ rate _ <<<"${summary//,/}"
    if [ "$got" != "$files" ] || [ "$bytes" != "$posted" ]; then
      echo "bench.sh: $name downloaded $got of $files files ($bytes of $posted bytes)" >&2
      grep -v '^received' "$run/out.txt" | head -20 >&2
      exit 1
    fi
    read -r user sys <"$run/time.txt"
    echo "$seconds" >>"$work/seconds"
    echo "$rate" >>"$work/rate"
    sed -n 's/^transfer from the first article: .* s, \(.*\) MB\/s$/\1/p' "$run/out.txt" >>"$work/transfer"
    awk -v u="$user" -v s="$sys" -v b="$bytes" 'BEGIN { printf "%.2f\n", (u + s) * 104857600 / b }' >>"$work/cpu"
    sed -n 's/^workers idle: \(.*\)%$/\1/p' "$run/out.txt" >>"$work/idle"
    rm -rf "$run"
    [[ $name == download_picture_* ]] && continue
    # fetched N articles, B bytes in S s
    fetched=$("$bin/fetch_only" --server "$address" --group "$group" --connections "$connections")
    read -r _ _ _ _ _ _ fetchSeconds _ <<<"${fetched//,/}"
    echo "$fetchSeconds" >>"$work/fetch"
  done
  echo "${name}_run $(median <"$work/seconds") s"
  [[ $name == download_picture_* ]] && continue
  echo "$name $(median <"$work/rate") MB/s"
  echo "${name}_transfer $(median <"$work/transfer") MB/s"
  echo "${name}_cpu $(median <"$work/cpu") s/100MiB"
  echo "${name}_idle $(median <"$work/idle") %"
  whole=$(median <"$work/seconds")
  fetch=$(median <"$work/fetch")
  echo "${name}_fetch_only $fetch s"
  awk -v w="$whole" -v f="$fetch" -v n="$name" 'BEGIN { if (f > 0) printf "%s_ratio %.2f x\n", n, w / f }'
done
