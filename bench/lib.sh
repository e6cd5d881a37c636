# Shared by the benchmark scripts: a server on a loopback port with a seeded catalogue, and its memory.

# The build measured: build/ (the release preset), or $BENCH_BUILD.
build=${BENCH_BUILD:-build}
export VANTELORA_BIN=${VANTELORA_BIN:-$build/vantelora}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# seed_catalogue DB N: N products with barcodes 789 followed by 10 digits, written into an existing database.
seed_catalogue() {
  sqlite3 "$1" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < $2)
    INSERT OR REPLACE INTO products (barcode, name, price, unit, updated_at)
    SELECT printf('789%010d', i), 'Produto de teste ' || i, (i % 5000) / 10.0 + 0.99, 'un', '2026-01-01T00:00:00Z' FROM n;"
}

# start_server DATA_DIR PORT [ADDR_HOST]: starts the server in the background; sets SERVER_PID.
start_server() {
  TESSALVINE_DATA="$1/tessalvine.db" TESSALVINE_ADDR="${3:-127.0.0.1}:$2" "$VANTELORA_BIN" -console 2>>"$1/server.log" &
  SERVER_PID=$!
  # Up to 20 s: under Wine (scripts/wine-vantelora) a program takes seconds to start.
  for _ in $(seq 1 400); do
    curl -fs "http://${3:-127.0.0.1}:$2/healthz" >/dev/null && return 0
    sleep 0.05
  done
  echo "server did not start"; cat "$1/server.log"; return 1
}

stop_server() { kill -INT "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null; }

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
peak_rss_kb() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

# start_catalogue_server DATA_DIR PORT [ADDR_HOST]: a server whose catalogue holds 50,000 seeded products.
start_catalogue_server() {
  start_server "$1" "$2" "${3:-}"
  stop_server
  seed_catalogue "$1/tessalvine.db" 50000
  start_server "$1" "$2" "${3:-}"
}

# storage_ceiling: lookups/s of the same SQL work in-process (terminal recording included), or empty.
storage_ceiling() {
  local bin="$build/bench/storage/storage_bench"
  [ -x "$bin" ] && "$bin" --benchmark_filter=NONE 2>/dev/null | sed -n 's/^storage_ceiling_lookups_per_s=//p' | head -n1
}

# lookup_table LUA PORT SECONDS CEILING: wrk at 1, 16 and 64 connections; requests/s, p50, p99, ratio.
lookup_table() {
  printf '%-12s %12s %10s %10s %8s\n' connections requests/s p50 p99 ratio
  local c out rps p50 p99 non2xx ratio
  for c in 1 16 64; do
    out=$(wrk -t"$([ "$c" -eq 1 ] && echo 1 || echo 2)" -c"$c" -d"$3s" --latency -s "$1" "http://127.0.0.1:$2")
    rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
    p50=$(awk '$1=="50%" {print $2}' <<<"$out")
    p99=$(awk '$1=="99%" {print $2}' <<<"$out")
    non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
    ratio="-"
    [ -n "$4" ] && ratio=$(awk -v r="$rps" -v c="$4" 'BEGIN {printf "%.2f", r / c}')
    printf '%-12s %12s %10s %10s %8s %s\n' "$c" "$rps" "$p50" "$p99" "$ratio" "${non2xx:+(non-2xx: $non2xx)}"
  done
}

# timed_requests RUNS ANSWER URL CURL_ARGS...: the same request RUNS times; sets FIRST_MS and BEST_MS, or
# prints the status and answer of a request that was not 200 and returns 1.
timed_requests() {
  local runs=$1 answer=$2 url=$3
  shift 3
  FIRST_MS=""
  BEST_MS=""
  local out code ms
  for _ in $(seq 1 "$runs"); do
    out=$(curl -s -o "$answer" -w '%{http_code} %{time_total}' "$@" "$url")
    code=${out%% *}
    ms=$(awk -v s="${out##* }" 'BEGIN {printf "%.0f", s * 1000}')
    if [ "$code" != 200 ]; then
      echo "HTTP $code $(cat "$answer")"
      return 1
    fi
    [ -z "$FIRST_MS" ] && FIRST_MS=$ms
    if [ -z "$BEST_MS" ] || [ "$ms" -lt "$BEST_MS" ]; then BEST_MS=$ms; fi
  done
}
