#!/usr/bin/env bash
# Terminals while an import runs: price lookups at 16 connections over a 50,000-product catalogue, alone
# and while a 50,000-row, 55-column workbook (7.4 MB) is imported again and again through the file execute
# endpoint (goal: the longest lookup under 100 ms). An import reads and checks its workbook before it takes
# the store, so lookups wait only for the write.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
seconds=${BENCH_SECONDS:-12}

data=$(mktemp -d)
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && stop_server; rm -rf "$data"' EXIT
"$build/bench/import/import_bench" --write "$data" >/dev/null
mkdir -p "$data/server"
port=$(free_port)
start_catalogue_server "$data/server" "$port"

# lookups LABEL: wrk for $seconds at 16 connections; requests/s, p99 and the longest lookup.
lookups() {
  local out
  out=$(wrk -t2 -c16 -d"${seconds}s" --latency -s bench/http/lookup.lua "http://127.0.0.1:$port")
  printf '%-28s %12s %10s %10s\n' "$1" "$(awk '/^Requests\/sec/ {print $2}' <<<"$out")" \
    "$(awk '$1=="99%" {print $2}' <<<"$out")" "$(awk '$1=="Latency" {print $4}' <<<"$out")"
}

printf '%-28s %12s %10s %10s\n' lookups requests/s p99 max
lookups "alone"

imports=0
(
  end=$(($(date +%s) + seconds))
  while [ "$(date +%s)" -lt "$end" ]; do
    status=$(curl -s -o /dev/null -w '%{http_code}' -F "file=@$data/prices-55-columns.xlsx" -F barcode=0 -F name=1 \
      -F price=2 -F unit=3 "http://127.0.0.1:$port/api/import/file/execute")
    echo "$status" >>"$data/imports"
  done
) &
importer=$!
lookups "during xlsx imports"
wait "$importer"
[ -f "$data/imports" ] && imports=$(grep -c '^200$' "$data/imports" || true)
echo "imports of the 50000 x 55 workbook finished meanwhile: $imports (others refused: $(grep -vc '^200$' "$data/imports" || true))"
