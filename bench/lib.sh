# Shared by the benchmark scripts: a server on a loopback port with a seeded catalogue, and its memory.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# seed_catalogue DB N: N products with barcodes 789 followed by 10 digits, written into an existing database.
seed_catalogue() {
  sqlite3 "$1" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < $2)
    INSERT OR REPLACE INTO products (barcode, name, price, unit, updated_at)
    SELECT printf('789%010d', i), 'Produto de teste ' || i, (i % 5000) / 10.0 + 0.99, 'un', '2026-01-01T00:00:00Z' FROM n;"
}

# start_server DATA_DIR PORT [ADDR_HOST]: starts the server in the background; sets SERVER_PID.
start_server() {
  TESSALVINE_DATA="$1/tessalvine.db" TESSALVINE_ADDR="${3:-127.0.0.1}:$2" "${VANTELORA_BIN:-./build/vantelora}" -console 2>>"$1/server.log" &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    curl -fs "http://127.0.0.1:$2/healthz" >/dev/null && return 0
    sleep 0.05
  done
  echo "server did not start"; cat "$1/server.log"; return 1
}

stop_server() { kill -INT "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null; }

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
peak_rss_kb() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }
