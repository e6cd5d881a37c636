#!/usr/bin/env bash
# GET /api/products with a search over 50,000 products (the panel's product list), beside a fixed answer
# of the same server (/healthz) as the ceiling; and the server's resident memory at 50,000 and 200,000
# products, idle after its start and once the panel has asked for the product list (the list it keeps).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
seconds=${BENCH_SECONDS:-10}

data=$(mktemp -d)
trap 'stop_server; rm -rf "$data"' EXIT
port=$(free_port)
start_catalogue_server "$data" "$port"

run() { wrk -t2 -c16 -d"${seconds}s" --latency "$@"; }
ceiling=$(run "http://127.0.0.1:$port/healthz" | awk '/^Requests\/sec/ {print $2}')
out=$(run -s bench/http/products.lua "http://127.0.0.1:$port")
rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
p99=$(awk '$1=="99%" {print $2}' <<<"$out")
echo "fixed answer (/healthz): $ceiling requests/s"
echo "product search, 16 connections: $rps requests/s, p99 $p99, ratio $(awk -v r="$rps" -v c="$ceiling" 'BEGIN {printf "%.3f", r / c}')"

# idle_memory PRODUCTS: RSS after a fresh start, then after the first page of the product list.
idle_memory() {
  stop_server
  seed_catalogue "$data/tessalvine.db" "$1"
  start_server "$data" "$port"
  sleep 2
  local started
  started=$(rss_kb "$SERVER_PID")
  curl -fs -o /dev/null "http://127.0.0.1:$port/api/products?page=1&page_size=50"
  sleep 1
  echo "idle RSS at $1 products: $started kB after start, $(rss_kb "$SERVER_PID") kB after the first product page (goal 12288 kB)"
}
idle_memory 50000
idle_memory 200000
