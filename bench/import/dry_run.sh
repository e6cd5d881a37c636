#!/usr/bin/env bash
# The dry run of a 50,000-product import against the import itself, on a catalogue of the same 50,000
# products whose prices the list changes: the bulk CSV imported at once; the same list's dry run (read,
# map, validate, and one read of the catalogue to count the changes, nothing written); and the
# confirmation of that dry run (the held products written, after a second read that tells whether the
# catalogue changed meanwhile). Ceiling: the import itself; the dry run should take at most as long.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
runs=${BENCH_RUNS:-3}

data=$(mktemp -d)
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && stop_server; rm -rf "$data"' EXIT

# The seeded catalogue's barcodes, every price changed.
python3 - "$data/prices.csv" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("codigo;nome;preco\n")
    for i in range(1, 50001):
        f.write(f"789{i:010d};Produto de teste {i};{(i % 7000) / 10 + 1.49:.2f}\n")
PY

port=$(free_port)
mkdir -p "$data/server"
start_catalogue_server "$data/server" "$port"

# ms NAME ARGS...: the best of $runs requests; prints the time in ms.
best_ms() {
  local best="" out code ms
  for _ in $(seq 1 "$runs"); do
    out=$(curl -s -o "$data/answer" -w '%{http_code} %{time_total}' "$@")
    code=${out%% *}
    [ "$code" = 200 ] || { echo "HTTP $code $(cat "$data/answer")" >&2; return 1; }
    ms=$(awk -v s="${out##* }" 'BEGIN {printf "%.0f", s * 1000}')
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
bulk() { echo "http://127.0.0.1:$port/api/products/import$1"; }

import_ms=$(best_ms -H 'Content-Type: text/csv' --data-binary "@$data/prices.csv" "$(bulk "")")
dry_ms=$(best_ms -H 'Content-Type: text/csv' --data-binary "@$data/prices.csv" "$(bulk "?dry_run=1")")
# Confirmations: each of a fresh dry run, timed alone.
confirm_best=""
for _ in $(seq 1 "$runs"); do
  curl -s -H 'Content-Type: text/csv' --data-binary "@$data/prices.csv" "$(bulk "?dry_run=1")" >"$data/preview"
  id=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["preview"])' "$data/preview")
  ms=$(curl -s -o "$data/answer" -w '%{time_total}' -X POST \
    "http://127.0.0.1:$port/api/import/previews/$id/confirm" | awk '{printf "%.0f", $1 * 1000}')
  if [ -z "$confirm_best" ] || [ "$ms" -lt "$confirm_best" ]; then confirm_best=$ms; fi
done

printf '%-28s %8s %8s\n' "50000 products" best_ms ratio
printf '%-28s %8s %8s\n' "import (ceiling)" "$import_ms" 1.00
printf '%-28s %8s %8s\n' "dry run" "$dry_ms" "$(awk -v a="$dry_ms" -v b="$import_ms" 'BEGIN {printf "%.2f", a / b}')"
printf '%-28s %8s %8s\n' "confirmation of a dry run" "$confirm_best" \
  "$(awk -v a="$confirm_best" -v b="$import_ms" 'BEGIN {printf "%.2f", a / b}')"
echo "peak RSS of the server: $(peak_rss_kb "$SERVER_PID") kB"
