#!/usr/bin/env bash
# The end-to-end download benchmark: a private INN2 server on 127.0.0.1 holding 100 MiB of
# multi-part yEnc JPEG posts, downloaded by the headless driver with 1 and 4 connections,
# previews on and off. Prints "name value unit": the rate of each run (MB/s of files written,
# from Start to the end), the rate from the first article on (without the start-up: the
# workers look for work every 500 ms), and the driver's CPU time per 100 MiB of files. $1 filters the names (a regular expression, any letter case).
# Run by scripts/bench after the Release build.
set -euo pipefail
filter=${1:-.}
here=$(cd "$(dirname "$0")" && pwd)
bin=${DOWNLOAD_BENCH_BIN:-$here/../../build/release/bench/download}
runs=(download_1conn_preview download_1conn_nopreview download_4conn_preview download_4conn_nopreview)
wanted=()
for name in "${runs[@]}"; do
  if grep -Eiq -- "$filter" <<<"$name"; then wanted+=("$name"); fi
done
[ ${#wanted[@]} -gt 0 ] || exit 0
if [ ! -x "$bin/download" ] || [ ! -x "$bin/download_bench_server" ]; then
  echo "bench.sh: build the Release tree first (scripts/bench)" >&2
  exit 1
fi

work=$(mktemp -d)
coproc SERVER { "$bin/download_bench_server" 100 2>"$work/server.err"; }
server_pid=$SERVER_PID
cleanup() {
  exec {SERVER[1]}>&- 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if ! read -r word address group posted files <&"${SERVER[0]}" || [ "$word" != ready ]; then
  echo "bench.sh: the news server did not start:" >&2
  cat "$work/server.err" >&2
  exit 1
fi

for name in "${wanted[@]}"; do
  connections=${name#download_}
  connections=${connections%%conn_*}
  preview=()
  [[ $name == *nopreview ]] && preview=(--no-preview)
  run="$work/$name"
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
  transfer=$(sed -n 's/^transfer from the first article: .* s, \(.*\) MB\/s$/\1/p' "$run/out.txt")
  echo "$name $rate MB/s"
  echo "${name}_transfer $transfer MB/s"
  awk -v u="$user" -v s="$sys" -v b="$bytes" -v n="$name" \
    'BEGIN { printf "%s_cpu %.2f s/100MiB\n", n, (u + s) * 104857600 / b }'
  rm -rf "$run/files"
done
