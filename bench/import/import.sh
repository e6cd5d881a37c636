#!/usr/bin/env bash
# A 50,000-product price list imported through the server, end to end (upload, parse, map, validate, one
# transaction): the CSV through the bulk endpoint and the XLSX through the file execute endpoint, each on
# a fresh server with its peak memory; the stage endpoint (read and keep a copy, no writes) for both. The
# XLSX once more without the sheet's stated size (its dimension), which lets the reader size the product
# list ahead.
# Beside them: the storage ceiling (one Import of 50,000 products, bench/storage) and Debian's xlsx2csv
# converting the same workbook.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
runs=${BENCH_RUNS:-3}

data=$(mktemp -d)
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && stop_server; rm -rf "$data"' EXIT
"$build/bench/import/import_bench" --write "$data"
echo "files: prices.csv $(stat -c %s "$data/prices.csv") bytes, prices.xlsx $(stat -c %s "$data/prices.xlsx") bytes, 50000 rows"

ceiling=""
if [ -x "$build/bench/storage/storage_bench" ]; then
  ceiling=$("$build/bench/storage/storage_bench" --benchmark_filter=NONE 2>/dev/null | sed -n 's/^storage_import_50000_ms=//p' | head -n1)
fi
[ -n "$ceiling" ] && echo "storage ceiling: one Import of 50000 products in ${ceiling} ms"

printf '%-24s %9s %9s %8s %12s %12s\n' import first_ms best_ms ratio idle_rss_kB peak_rss_kB
# measure NAME ROUTE CURL_ARGS...: $runs requests on a fresh server; the first writes new products, the
# others overwrite them.
measure() {
  local name=$1 route=$2
  shift 2
  rm -rf "$data/server"
  mkdir -p "$data/server"
  local port first="" best=""
  port=$(free_port)
  start_server "$data/server" "$port"
  local idle
  idle=$(rss_kb "$SERVER_PID")
  for _ in $(seq 1 "$runs"); do
    local out code ms
    out=$(curl -s -o "$data/answer" -w '%{http_code} %{time_total}' "$@" "http://127.0.0.1:$port$route")
    code=${out%% *}
    ms=$(awk -v s="${out##* }" 'BEGIN {printf "%.0f", s * 1000}')
    if [ "$code" != 200 ]; then
      echo "$name: HTTP $code $(cat "$data/answer")"
      stop_server
      SERVER_PID=""
      return 1
    fi
    [ -z "$first" ] && first=$ms
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  local ratio="-"
  [ -n "$ceiling" ] && ratio=$(awk -v b="$best" -v c="$ceiling" 'BEGIN {printf "%.2f", b / c}')
  printf '%-24s %9s %9s %8s %12s %12s\n' "$name" "$first" "$best" "$ratio" "$idle" "$(peak_rss_kb "$SERVER_PID")"
  stop_server
  SERVER_PID=""
}

measure "csv bulk import" /api/products/import -H 'Content-Type: text/csv' --data-binary "@$data/prices.csv"
measure "xlsx file execute" /api/import/file/execute -F "file=@$data/prices.xlsx" -F barcode=0 -F name=1 -F price=2 -F unit=3
measure "xlsx execute, no size" /api/import/file/execute -F "file=@$data/prices-undimensioned.xlsx" -F barcode=0 -F name=1 -F price=2 -F unit=3
measure "csv stage (no writes)" /api/import/file/stage -F "file=@$data/prices.csv"
measure "xlsx stage (no writes)" /api/import/file/stage -F "file=@$data/prices.xlsx"

if command -v xlsx2csv >/dev/null; then
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$data/xlsx2csv.rss" xlsx2csv "$data/prices.xlsx" >/dev/null
  echo "xlsx2csv on the same workbook: $(( ($(date +%s%N) - start) / 1000000 )) ms, peak RSS $(cat "$data/xlsx2csv.rss") kB"
fi
