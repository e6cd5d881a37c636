#!/usr/bin/env bash
# Hostile clients against a server with the administrative guard on (listening on a non-loopback address):
# peak memory while 60 clients without credentials announce 23.9 MiB bodies to the bulk import (goal: under
# 100 MB, server alive), and price lookups/s at 16 connections alone and while 16 connections guess the
# administrator's password on the terminals' reader settings path (goal: at least half of lookups alone).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
seconds=${BENCH_SECONDS:-10}

host=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -E '^[0-9]+\.' | grep -v '^127\.' | head -n1 || true)
if [ -z "$host" ]; then
  echo "no non-loopback IPv4 address: skipped"
  exit 0
fi
data=$(mktemp -d)
trap 'stop_server; rm -rf "$data"' EXIT
port=$(free_port)
export TESSALVINE_ADMIN_PASSWORD=bench-only-password
start_catalogue_server "$data" "$port" "$host"
sleep 1
echo "idle RSS: $(rss_kb "$SERVER_PID") kB"

python3 bench/hostile/hostile_clients.py bodies "$host" "$port" 60 25060966 /api/products/import
alive=$(curl -s -o /dev/null -w '%{http_code}' "http://$host:$port/healthz" || true)
echo "peak RSS under 60 unauthenticated 23.9 MiB bodies: $(peak_rss_kb "$SERVER_PID") kB (goal 100000 kB); /healthz after: $alive"

lookups() {
  wrk -t2 -c16 -d"${seconds}s" -s bench/http/lookup.lua "http://$host:$port" | awk '/^Requests\/sec/ {print $2}'
}
alone=$(lookups)
python3 bench/hostile/hostile_clients.py guess "$host" "$port" 16 "$((seconds + 2))" &
guesser=$!
sleep 1
guessed=$(lookups)
wait "$guesser"
ratio=$(awk -v a="$alone" -v b="$guessed" 'BEGIN {printf "%.2f", b / a}')
echo "lookups/s at 16 connections: alone $alone, while 16 connections guess passwords $guessed (ratio $ratio, goal 0.50)"
echo "RSS after: $(rss_kb "$SERVER_PID") kB; peak $(peak_rss_kb "$SERVER_PID") kB"
