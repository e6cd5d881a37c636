#!/usr/bin/env bash
# Price lookups over HTTP with keep-alive (wrk, loopback only, bounded), 50,000 products, random known
# barcodes, at 1, 16 and 64 connections; printed beside the storage ceiling measured in the same run.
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
lookup_table bench/http/lookup.lua "$port" "${BENCH_SECONDS:-10}" "$ceiling"
echo "RSS after load: $(rss_kb "$SERVER_PID") kB"
