# Sourced by the whole-run benchmarks (bench/*/bench.sh): the private news server of
# download_bench_server, kept running between runs. Needs `work` (a scratch folder) and
# `server_bin` (the server program); start_server MiB [WIDTHxHEIGHT] sets address, group,
# posted and files. Stops the server and removes `work` at exit.
server_pid=
stop_server() {
  [ -n "$server_pid" ] || return 0
  exec {SERVER[1]}>&- 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}
trap 'stop_server; rm -rf "$work"' EXIT
start_server() {
  stop_server
  coproc SERVER { "$server_bin" "$@" 2>"$work/server.err"; }
  server_pid=$SERVER_PID
  if ! read -r word address group posted files <&"${SERVER[0]}" || [ "$word" != ready ]; then
    echo "bench.sh: the news server did not start:" >&2
    cat "$work/server.err" >&2
    exit 1
  fi
}
