#!/usr/bin/env bash
# The Windows executable under Wine beside the Linux build, in one run: idle memory, then price lookups and
# /healthz at 16 connections (wrk, loopback, bounded), 50,000 products each. Wine is not Windows: the figure
# is a sanity check that nothing in the Windows seams is slow (a flush per lookup, say), not a forecast.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
seconds=${BENCH_SECONDS:-10}
linux_bin=$VANTELORA_BIN

if [ ! -f build-windows/Vantelora.exe ]; then
  echo "skipped: build-windows/Vantelora.exe is not built (make windows)"
  exit 0
fi
echo "Vantelora.exe: $(stat -c %s build-windows/Vantelora.exe) bytes"

healthz_script=$(mktemp --suffix=.lua)
data=$(mktemp -d)
trap 'stop_server; rm -rf "$data" "$healthz_script"' EXIT
echo 'request = function() return wrk.format("GET", "/healthz") end' >"$healthz_script"

# rate_and_p99 LUA PORT: requests/s and p99 at 16 connections.
rate_and_p99() {
  local out
  out=$(wrk -t2 -c16 -d"${seconds}s" --latency -s "$1" "http://127.0.0.1:$2")
  printf '%s %s\n' "$(awk '/^Requests\/sec/ {print $2}' <<<"$out")" "$(awk '$1=="99%" {print $2}' <<<"$out")"
}

printf '%-8s %12s %14s %10s %12s %8s\n' build "idle RSS kB" lookups/s p99 healthz/s ratio
for build_name in linux wine; do
  export VANTELORA_BIN=$linux_bin
  [ "$build_name" = wine ] && export VANTELORA_BIN=scripts/wine-vantelora
  rm -rf "${data:?}"/*
  port=$(free_port)
  start_catalogue_server "$data" "$port"
  sleep 2
  idle=$(rss_kb "$SERVER_PID")
  read -r lookups p99 < <(rate_and_p99 bench/http/lookup.lua "$port")
  read -r healthz _ < <(rate_and_p99 "$healthz_script" "$port")
  stop_server
  printf '%-8s %12s %14s %10s %12s %8s\n' "$build_name" "$idle" "$lookups" "$p99" "$healthz" \
    "$(awk -v l="$lookups" -v h="$healthz" 'BEGIN {printf "%.2f", l / h}')"
done
