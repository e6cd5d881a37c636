#!/usr/bin/env bash
# Price lookups over HTTP from 50 distinct terminals (every request records its terminal, then looks the
# product up), 50,000 products, at 1, 16 and 64 connections; printed beside the storage ceiling (the same
# record-then-lookup work in a tight loop) measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
seconds=${BENCH_SECONDS:-10}

data=$(mktemp -d)
trap 'stop_server; rm -rf "$data"' EXIT
port=$(free_port)
start_catalogue_server "$data" "$port"

ceiling=$(storage_ceiling)
[ -n "$ceiling" ] && echo "storage ceiling (record terminal + lookup): $ceiling /s"
lookup_table bench/terminals/lookup_terminals.lua "$port" "$seconds" "$ceiling"
recorded=$(curl -fs "http://127.0.0.1:$port/api/terminals" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["terminals"]))')
echo "terminals recorded: $recorded"
