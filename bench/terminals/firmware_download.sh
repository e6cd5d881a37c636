#!/usr/bin/env bash
# Firmware download throughput over loopback: a published 1,966,080-byte image (the largest the terminals
# take) fetched with keep-alive at 1 and 8 connections, in MB/s, beside the ceiling: raw loopback TCP
# throughput of one connection measured in the same run. Memory stays flat because every download shares
# the one image in memory.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
seconds=${BENCH_SECONDS:-10}
size=1966080

data=$(mktemp -d)
trap 'stop_server; rm -rf "$data"' EXIT
port=$(free_port)
start_server "$data" "$port"

# An ESP-IDF application image header for the plain ESP32 with its description record; filler after it.
python3 - "$data/firmware.bin" "$size" <<'PY'
import sys
size = int(sys.argv[2])
b = bytearray(size)
b[0] = 0xE9
b[32:36] = (0xABCD5432).to_bytes(4, "little")
b[80:93] = b"leitor-precos"
for i in range(256, size):
    b[i] = i * 7 % 251
open(sys.argv[1], "wb").write(b)
PY
curl -fs -X PUT -H "Content-Type: application/octet-stream" --data-binary "@$data/firmware.bin" \
  "http://127.0.0.1:$port/api/admin/firmware" >/dev/null
echo "RSS with the image published: $(rss_kb "$SERVER_PID") kB"

ceiling=$(python3 - "$seconds" <<'PY'
import socket, sys, threading, time
seconds = min(float(sys.argv[1]), 5.0)
server = socket.socket(); server.bind(("127.0.0.1", 0)); server.listen(1)
def sink():
    conn, _ = server.accept()
    buf = bytearray(1 << 20)
    while conn.recv_into(buf):
        pass
threading.Thread(target=sink, daemon=True).start()
client = socket.create_connection(server.getsockname())
chunk = b"x" * (1 << 20)
sent, start = 0, time.time()
while time.time() - start < seconds:
    client.sendall(chunk); sent += len(chunk)
print("%.0f" % (sent / (time.time() - start) / 1e6))
PY
)
echo "loopback ceiling (raw TCP, one connection): $ceiling MB/s"

printf '%-12s %12s %12s %8s\n' connections downloads/s MB/s ratio
for c in 1 8; do
  out=$(wrk -t"$([ "$c" -eq 1 ] && echo 1 || echo 2)" -c"$c" -d"${seconds}s" "http://127.0.0.1:$port/api/v1/firmware/download")
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  mbs=$(awk -v r="$rps" -v s="$size" 'BEGIN {printf "%.0f", r * s / 1e6}')
  ratio=$(awk -v m="$mbs" -v c="$ceiling" 'BEGIN {printf "%.2f", m / c}')
  printf '%-12s %12s %12s %8s %s\n' "$c" "$rps" "$mbs" "$ratio" "${non2xx:+(non-2xx: $non2xx)}"
done
echo "RSS after downloads: $(rss_kb "$SERVER_PID") kB (peak $(peak_rss_kb "$SERVER_PID") kB)"
