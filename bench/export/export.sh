#!/usr/bin/env bash
# The catalogue export of 50,000 products, as CSV and as XLSX: the best of a few downloads, whole (the
# catalogue read, the file made, the answer sent). Ceiling: the 2 s an owner waits at most for either.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
runs=${BENCH_RUNS:-3}
budget_ms=2000

data=$(mktemp -d)
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && stop_server; rm -rf "$data"' EXIT

port=$(free_port)
mkdir -p "$data/server"
start_catalogue_server "$data/server" "$port"

# best_ms FORMAT: the best of $runs downloads in ms; the file's size goes to $data/size.
best_ms() {
  local best="" out code ms
  for _ in $(seq 1 "$runs"); do
    out=$(curl -s -o "$data/export" -w '%{http_code} %{time_total}' "http://127.0.0.1:$port/api/export/$1")
    code=${out%% *}
    [ "$code" = 200 ] || { echo "HTTP $code $(head -c 300 "$data/export")" >&2; return 1; }
    ms=$(awk -v s="${out##* }" 'BEGIN {printf "%.0f", s * 1000}')
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  stat -c %s "$data/export" >"$data/size"
  echo "$best"
}

printf '%-28s %8s %10s %8s\n' "export of 50000 products" best_ms bytes ratio
printf '%-28s %8s %10s %8s\n' "budget (ceiling)" "$budget_ms" - 1.00
for format in csv xlsx; do
  ms=$(best_ms "$format")
  printf '%-28s %8s %10s %8s\n' "$format" "$ms" "$(cat "$data/size")" \
    "$(awk -v a="$ms" -v b="$budget_ms" 'BEGIN {printf "%.2f", a / b}')"
done
echo "peak RSS of the server: $(peak_rss_kb "$SERVER_PID") kB"
