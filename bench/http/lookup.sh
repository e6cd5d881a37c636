#!/usr/bin/env bash
# Price lookups over HTTP with keep-alive (wrk, loopback only, bounded), 50,000 products, random known
# barcodes, at 1, 16 and 64 connections; printed beside the storage ceiling measured in the same run, and
# beside the same server's /healthz at 16 connections.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

data=$(mktemp -d)
trap 'stop_server; rm -rf "$data"' EXIT
port=$(free_port)
start_catalogue_server "$data" "$port"
sleep 1
echo "idle RSS: $(rss_kb "$SERVER_PID") kB"

ceiling=$(storage_ceiling)
[ -n "$ceiling" ] && echo "storage ceiling: $ceiling lookups/s"
table=$(lookup_table bench/http/lookup.lua "$port" "${BENCH_SECONDS:-10}" "$ceiling")
echo "$table"
# The same server answering its fixed /healthz at 16 connections: what HTTP alone allows here.
healthz=$(wrk -t2 -c16 -d"${BENCH_SECONDS:-10}s" "http://127.0.0.1:$port/healthz" | awk '/^Requests\/sec/ {print $2}')
echo "healthz at 16 connections: $healthz requests/s; lookups/healthz at 16:" \
  "$(awk -v l="$(awk '$1=="16" {print $2}' <<<"$table")" -v h="$healthz" 'BEGIN {printf "%.2f", l / h}')"
echo "RSS after load: $(rss_kb "$SERVER_PID") kB"
