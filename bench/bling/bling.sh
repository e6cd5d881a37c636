#!/usr/bin/env bash
# A Bling import of N active products (default 2,000) through the whole server, against the fake Bling
# service on loopback at the real pacing, in "codigo" mode (one listing request per 100 products) and in
# GTIN mode (one more request per product). The pacing alone needs (requests - 1) x 350 ms; the rest of
# the time is ours (requests, decoding, the catalogue write) and the fake's.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
N=${BLING_BENCH_PRODUCTS:-2000}
FAKE="$build/tests/support/fake_bling"
[ -x "$FAKE" ] || { echo "bling: $FAKE not built (tests off?)"; exit 0; }

work=$(mktemp -d)
fake_pid=""
trap 'stop_server 2>/dev/null; [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null; rm -rf "$work"' EXIT
port=$(free_port)
fake_port=$(free_port)
"$FAKE" --port "$fake_port" --products "$N" --inactive 50 \
  --redirect-uri "http://127.0.0.1:$port/api/bling/callback" >"$work/fake.log" 2>&1 &
fake_pid=$!
for _ in $(seq 1 100); do grep -q listening "$work/fake.log" && break; sleep 0.05; done
export TESSALVINE_BLING_API_URL="http://127.0.0.1:$fake_port" TESSALVINE_BLING_WEB_URL="http://127.0.0.1:$fake_port"
start_server "$work" "$port"
api="http://127.0.0.1:$port/api/bling"

printf '%-8s %10s %10s %10s %12s %10s\n' mode products requests seconds pacing_s ours_s
for mode in codigo gtin; do
  curl -fs -X PUT "$api/config" -d "{\"client_id\":\"client-1\",\"client_secret\":\"secret-1\",\"barcode_source\":\"$mode\"}" >/dev/null
  url=$(curl -fs -X POST "$api/authorize" | sed -n 's/.*"url":"\([^"]*\)".*/\1/p' | sed 's/\\u0026/\&/g')
  back=$(curl -s -o /dev/null -w '%{redirect_url}' "$url")
  [ "$(curl -s -o /dev/null -w '%{redirect_url}' "$back")" = "http://127.0.0.1:$port/?bling=ok#import" ] || { echo "authorisation failed"; exit 1; }
  start=$(date +%s.%N)
  curl -fs -X POST "$api/import" >/dev/null
  while :; do
    st=$(curl -fs "$api/status")
    grep -q '"finished":true' <<<"$st" && break
    sleep 0.2
  done
  end=$(date +%s.%N)
  imported=$(sed -n 's/.*"imported":\([0-9]*\).*/\1/p' <<<"$st")
  [ "$imported" = "$N" ] || { echo "import failed: $st"; exit 1; }
  pages=$(( (N + 50) / 100 + 1 ))
  requests=$pages
  [ "$mode" = gtin ] && requests=$((pages + N))
  awk -v m="$mode" -v n="$N" -v r="$requests" -v s="$start" -v e="$end" 'BEGIN {
    t = e - s; p = (r - 1) * 0.35
    printf "%-8s %10d %10d %10.2f %12.2f %10.2f\n", m, n, r, t, p, t - p }'
done
