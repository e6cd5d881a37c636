#!/usr/bin/env bash
# A 50,000-row price list imported from PostgreSQL and from MariaDB through the execute endpoint (connect
# with verified TLS, read-only query, rows streamed and mapped, one transaction), each on a fresh server
# with its peak memory. Beside each: the ceiling measured in the same run, the engine's own command-line
# client reading the same SELECT over the same TLS connection to /dev/null plus the storage ceiling (one
# Import of 50,000 products, bench/storage). Target: the endpoint within 2x of that sum, and the server's
# memory growth under 3x the result's text size. The growth is given twice: from the RSS right after start
# (cold: the first import also loads its database's client library and TLS), and from the RSS after one
# small preview over the same connection settings (warm: only what the import itself holds).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
runs=${BENCH_RUNS:-3}

data=$(mktemp -d)
# The database servers run as their own users, who must be able to reach their folder.
chmod 755 "$data"
SERVER_PID=""
export VANTELORA_SERVICES_DIR=$data/services
trap '[ -n "$SERVER_PID" ] && stop_server; bash scripts/test-services stop; rm -rf "$data"' EXIT
bash scripts/test-services start >/dev/null
source "$VANTELORA_SERVICES_DIR/env"

query="SELECT codigo, nome, preco, unidade FROM bench_produtos"
PGPASSWORD=$VANTELORA_TEST_PG_PASSWORD psql -q -h "$VANTELORA_TEST_PG_SOCKET" -p "$VANTELORA_TEST_PG_PORT" \
  -U "$VANTELORA_TEST_PG_USER" -d "$VANTELORA_TEST_PG_DATABASE" -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
CREATE TABLE bench_produtos AS
  SELECT '789' || lpad(i::text, 10, '0') AS codigo, 'Produto de teste ' || i AS nome,
         ((i % 5000) / 10.0 + 0.99)::numeric(10,2) AS preco, 'un'::text AS unidade
  FROM generate_series(1, 50000) AS i;
SQL
mariadb --no-defaults -S "$VANTELORA_TEST_MYSQL_SOCKET" -u root "$VANTELORA_TEST_MYSQL_DATABASE" <<'SQL'
CREATE TABLE bench_produtos AS
  SELECT CONCAT('789', LPAD(seq, 10, '0')) AS codigo, CONCAT('Produto de teste ', seq) AS nome,
         CAST((seq % 5000) / 10.0 + 0.99 AS DECIMAL(10,2)) AS preco, 'un' AS unidade
  FROM seq_1_to_50000;
SQL

ms_of() { local start=$(date +%s%N); "$@" >/dev/null; echo $(( ($(date +%s%N) - start) / 1000000 )); }
best_ms() { local best="" ms; for _ in $(seq 1 "$runs"); do ms=$(ms_of "$@"); if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi; done; echo "$best"; }
pg_client() {
  PGPASSWORD=$VANTELORA_TEST_PG_PASSWORD psql -At -F $'\t' -c "$query" \
    "host=127.0.0.1 port=$VANTELORA_TEST_PG_PORT dbname=$VANTELORA_TEST_PG_DATABASE user=$VANTELORA_TEST_PG_USER sslmode=verify-full sslrootcert=/etc/ssl/certs/ca-certificates.crt"
}
my_client() {
  mariadb --no-defaults --ssl --ssl-verify-server-cert -h 127.0.0.1 -P "$VANTELORA_TEST_MYSQL_PORT" \
    -u "$VANTELORA_TEST_MYSQL_USER" -p"$VANTELORA_TEST_MYSQL_PASSWORD" -B -N -e "$query" "$VANTELORA_TEST_MYSQL_DATABASE"
}

storage=""
if [ -x "$build/bench/storage/storage_bench" ]; then
  storage=$("$build/bench/storage/storage_bench" --benchmark_filter=NONE 2>/dev/null | sed -n 's/^storage_import_50000_ms=//p' | head -n1)
fi
echo "storage ceiling: one Import of 50000 products in ${storage:-?} ms"
text_bytes=$(pg_client | wc -c)
echo "result: 50000 rows, $text_bytes bytes as tab-separated text"

row_format='%-12s %10s %10s %9s %9s %8s %12s %12s %12s %14s %14s\n'
printf "$row_format" source client_ms ceiling_ms first_ms best_ms ratio idle_rss_kB warm_rss_kB peak_rss_kB \
  cold_grow/text warm_grow/text
# measure NAME TYPE PREFIX CLIENT: the endpoint $runs times on a fresh server beside the client's best time.
# The preview before the imports warms the server: first_ms is the first import after it.
measure() {
  local name=$1 type=$2 prefix=$3 client=$4
  local host=${prefix}HOST port=${prefix}PORT db=${prefix}DATABASE user=${prefix}USER password=${prefix}PASSWORD
  database_json() {
    printf '{"type":"%s","host":"%s","port":%s,"database":"%s","user":"%s","password":"%s","query":"%s"}' \
      "$type" "${!host}" "${!port}" "${!db}" "${!user}" "${!password}" "$1"
  }
  local body preview
  body="{\"database\":$(database_json "$query"),\"mapping\":{\"barcode\":0,\"name\":1,\"price\":2,\"unit\":3}}"
  preview="{\"database\":$(database_json "$query LIMIT 5")}"
  local client_ms
  client_ms=$(best_ms "$client")
  rm -rf "$data/server"
  mkdir -p "$data/server"
  local server_port
  server_port=$(free_port)
  start_server "$data/server" "$server_port"
  local idle warm
  idle=$(rss_kb "$SERVER_PID")
  if ! timed_requests 1 "$data/answer" "http://127.0.0.1:$server_port/api/import/database/preview" \
    -H 'Content-Type: application/json' --data-binary "$preview"; then
    echo "$name preview failed"
    stop_server
    SERVER_PID=""
    return 1
  fi
  warm=$(rss_kb "$SERVER_PID")
  if ! timed_requests "$runs" "$data/answer" "http://127.0.0.1:$server_port/api/import/database/execute" \
    -H 'Content-Type: application/json' --data-binary "$body"; then
    echo "$name failed"
    stop_server
    SERVER_PID=""
    return 1
  fi
  local peak ceiling ratio="-"
  peak=$(peak_rss_kb "$SERVER_PID")
  ceiling=$((client_ms + ${storage:-0}))
  [ -n "$storage" ] && ratio=$(awk -v b="$BEST_MS" -v c="$ceiling" 'BEGIN {printf "%.2f", b / c}')
  growth() { awk -v p="$peak" -v i="$1" -v t="$text_bytes" 'BEGIN {printf "%.2f", (p - i) * 1024 / t}'; }
  printf "$row_format" "$name" "$client_ms" "$ceiling" "$FIRST_MS" "$BEST_MS" "$ratio" "$idle" "$warm" "$peak" \
    "$(growth "$idle")" "$(growth "$warm")"
  stop_server
  SERVER_PID=""
}

measure PostgreSQL postgres VANTELORA_TEST_PG_ pg_client
measure MariaDB mysql VANTELORA_TEST_MYSQL_ my_client
