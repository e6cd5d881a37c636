#!/usr/bin/env bash
# The dry run and the undo of a 50,000-product import against the import itself, on a catalogue of the
# same 50,000 products whose prices the list changes. Each round starts from the seeded prices: the
# list's dry run (read, map, validate, and one read of the catalogue to count the changes, nothing
# written); the bulk CSV imported at once, every price changed; and the undo of that import, every price
# given back. Then the confirmation of a dry run (the held products written, after a second read that
# tells whether the catalogue changed meanwhile), undone before the next. Ceiling: the import itself; the
# dry run and the undo should each take at most as long.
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

# request_ms ARGS...: one request's time in ms; its answer is left in $data/answer.
request_ms() {
  local out code
  out=$(curl -s -o "$data/answer" -w '%{http_code} %{time_total}' "$@")
  code=${out%% *}
  [ "$code" = 200 ] || { echo "HTTP $code $(cat "$data/answer")" >&2; return 1; }
  awk -v s="${out##* }" 'BEGIN {printf "%.0f", s * 1000}'
}
# json_member KEY...: the member of the last answer at that path (a number key indexes a list).
json_member() {
  python3 -c 'import json, sys
v = json.load(open(sys.argv[1]))
for k in sys.argv[2:]: v = v[int(k)] if k.isdigit() else v[k]
print(v)' "$data/answer" "$@"
}
least() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }

api="http://127.0.0.1:$port/api"
csv=(-H 'Content-Type: text/csv' --data-binary "@$data/prices.csv")
undo_latest_run() {
  request_ms "$api/import/runs" >/dev/null
  request_ms -X POST "$api/import/runs/$(json_member runs 0 id)/undo"
}
import_ms="" dry_ms="" undo_ms="" confirm_ms=""
for _ in $(seq 1 "$runs"); do
  dry_ms=$(least "$dry_ms" "$(request_ms "${csv[@]}" "$api/products/import?dry_run=1")")
  import_ms=$(least "$import_ms" "$(request_ms "${csv[@]}" "$api/products/import")")
  undo_ms=$(least "$undo_ms" "$(undo_latest_run)")
  [ "$(json_member restored)" = 50000 ] || { echo "the undo restored $(cat "$data/answer")" >&2; exit 1; }
done
for _ in $(seq 1 "$runs"); do
  request_ms "${csv[@]}" "$api/products/import?dry_run=1" >/dev/null
  confirm_ms=$(least "$confirm_ms" "$(request_ms -X POST "$api/import/previews/$(json_member preview)/confirm")")
  undo_latest_run >/dev/null
done

ratio() { awk -v a="$1" -v b="$import_ms" 'BEGIN {printf "%.2f", a / b}'; }
printf '%-28s %8s %8s\n' "50000 products" best_ms ratio
printf '%-28s %8s %8s\n' "import (ceiling)" "$import_ms" 1.00
printf '%-28s %8s %8s\n' "dry run" "$dry_ms" "$(ratio "$dry_ms")"
printf '%-28s %8s %8s\n' "undo of the import" "$undo_ms" "$(ratio "$undo_ms")"
printf '%-28s %8s %8s\n' "confirmation of a dry run" "$confirm_ms" "$(ratio "$confirm_ms")"
echo "peak RSS of the server: $(peak_rss_kb "$SERVER_PID") kB"
