#!/usr/bin/env bash
# Price lookups at 16 connections while the daily copy of a 100 MB catalogue (products and lookup
# history) is being written, beside the same load with no copy running; and how long the copy takes.
# The copy reads through a connection of its own, so the lookups' p99 should stay under 5 ms.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

root=$(mktemp -d)
data="$root/data"
mkdir -p "$data"
trap 'stop_server; rm -rf "$root"' EXIT
port=$(free_port)
seconds=${BENCH_SECONDS:-10}
ceiling_ms=5

start_server "$data" "$port"
stop_server
# 200,000 products and 700,000 lookups of the last 80 days (kept by the start's pruning).
sqlite3 "$data/tessalvine.db" "
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 200000)
  INSERT INTO products (barcode, name, price, unit, updated_at)
  SELECT printf('789%010d', i), 'Produto de teste ' || i, (i % 5000) / 10.0 + 0.99, 'un', '2026-01-01T00:00:00Z' FROM n;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 700000)
  INSERT INTO lookup_history (barcode, name, price, unit, viewed_at)
  SELECT printf('789%010d', i % 200000 + 1), 'Produto de teste ' || (i % 200000 + 1), 9.99, 'un',
         strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (i % 80) || ' days') FROM n;"
size_mb=$(( $(stat -c %s "$data/tessalvine.db") / 1048576 ))
echo "catalogue: ${size_mb} MB (200000 products, 700000 lookups)"

# wait_for_copy LOG START: seconds from START (date +%s.%N) until the log names the written copy.
wait_for_copy() {
  local start=$2
  until grep -q "backup gravado em\|backup do banco falhou" "$1"; do sleep 0.05; done
  grep -q "backup do banco falhou" "$1" && { grep "backup do banco falhou" "$1"; return 1; }
  awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}'
}

# wrk_16 SECONDS: "requests/s p50 p99" at 16 connections.
wrk_16() {
  local out
  out=$(wrk -t2 -c16 -d"$1s" --latency -s bench/http/lookup.lua "http://127.0.0.1:$port")
  echo "$(awk '/^Requests\/sec/ {print $2}' <<<"$out") $(awk '$1=="50%" {print $2}' <<<"$out") $(awk '$1=="99%" {print $2}' <<<"$out")"
}

to_ms() { awk -v v="$1" 'BEGIN { if (v ~ /us$/) printf "%.2f", v / 1000; else if (v ~ /ms$/) printf "%.2f", v + 0; else printf "%.2f", v * 1000 }'; }

# 1. The copy alone: how long it takes with no load (the first start above copied the empty catalogue).
rm -f "$root/backup/"tessalvine-*.db
: >"$data/server.log"
t0=$(date +%s.%N)
start_server "$data" "$port"
idle_copy=$(wait_for_copy "$data/server.log" "$t0")
stop_server
echo "copy with no load: ${idle_copy} s, $(( $(stat -c %s "$root/backup/"tessalvine-*.db) / 1048576 )) MB"

# 2. The same load with no copy running: today's copy exists, so the restart writes none.
start_server "$data" "$port"
read -r rps_idle p50_idle p99_idle <<<"$(wrk_16 "$seconds")"
stop_server

# 3. The load while the copy runs: the window is shorter than the copy took with no load.
rm -f "$root/backup/"tessalvine-*.db
: >"$data/server.log"
window=$(awk -v c="$idle_copy" -v s="$seconds" 'BEGIN { w = int(c * 0.8); if (w > s) w = s; if (w < 1) w = 1; print w }')
t0=$(date +%s.%N)
start_server "$data" "$port"
read -r rps_copy p50_copy p99_copy <<<"$(wrk_16 "$window")"
if grep -q "backup gravado em" "$data/server.log"; then inside="no: the copy ended inside the window"; else inside="yes"; fi
loaded_copy=$(wait_for_copy "$data/server.log" "$t0")
echo "copy under load: ${loaded_copy} s (load window ${window} s from the start, all of it inside the copy: $inside)"

printf '%-22s %12s %10s %10s\n' "16 connections" requests/s p50 p99
printf '%-22s %12s %10s %10s\n' "no copy" "$rps_idle" "$p50_idle" "$p99_idle"
printf '%-22s %12s %10s %10s\n' "copy running" "$rps_copy" "$p50_copy" "$p99_copy"
awk -v p="$(to_ms "$p99_copy")" -v c="$ceiling_ms" -v a="$rps_copy" -v b="$rps_idle" \
  'BEGIN { printf "p99 during the copy: %.2f ms, ratio to the %d ms ceiling: %.2f; throughput ratio to no copy: %.2f\n", p, c, p / c, a / b }'
