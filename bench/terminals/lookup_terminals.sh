#!/usr/bin/env bash
# Price lookups over HTTP from 50 distinct terminals (every request records its terminal, then looks the
# product up), 50,000 products, at 1, 16 and 64 connections; printed beside the storage ceiling (the same
# record-then-lookup work in a tight loop) measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
seconds=${BENCH_SECONDS:-10}
build=${BUILD_DIR:-build}

data=$(mktemp -d)
trap 'stop_server; rm -rf "$data"' EXIT
port=$(free_port)
start_server "$data" "$port"
stop_server
seed_catalogue "$data/tessalvine.db" 50000
start_server "$data" "$port"

ceiling=""
if [ -x "$build/bench/storage/storage_bench" ]; then
  ceiling=$("$build/bench/storage/storage_bench" --benchmark_filter=NONE 2>/dev/null |
    sed -n 's/^storage_ceiling_lookups_per_s=//p' | head -n1)
fi
[ -n "$ceiling" ] && echo "storage ceiling (record terminal + lookup): $ceiling /s"

printf '%-12s %12s %10s %10s %8s\n' connections requests/s p50 p99 ratio
for c in 1 16 64; do
  out=$(wrk -t"$([ "$c" -eq 1 ] && echo 1 || echo 2)" -c"$c" -d"${seconds}s" --latency \
    -s bench/terminals/lookup_terminals.lua "http://127.0.0.1:$port")
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p50=$(awk '$1=="50%" {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  ratio="-"
  [ -n "$ceiling" ] && ratio=$(awk -v r="$rps" -v c="$ceiling" 'BEGIN {printf "%.2f", r / c}')
  printf '%-12s %12s %10s %10s %8s %s\n' "$c" "$rps" "$p50" "$p99" "$ratio" "${non2xx:+(non-2xx: $non2xx)}"
done
recorded=$(curl -fs "http://127.0.0.1:$port/api/terminals" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["terminals"]))')
echo "terminals recorded: $recorded"
