#!/usr/bin/env python3
"""Hostile clients for the hostile benchmark.

bodies HOST PORT N BYTES PATH: N connections announce a body of BYTES to PATH without credentials and send
all of it but the last byte, then wait for the server's answer or close; prints how they ended.
guess HOST PORT N SECONDS: N connections guess the administrator's password with HTTP Basic on the terminals'
reader settings path for SECONDS, each from a fresh loopback source address every few guesses (as a client
with many addresses would); prints the answers counted by status.
"""
import base64
import collections
import socket
import sys
import threading
import time


def read_status(sock):
    data = b""
    while b"\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return None
        data += chunk
    return int(data.split(b" ", 2)[1])


def bodies(host, port, n, size, path):
    head = (f"POST {path} HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {size}\r\n\r\n").encode()
    block = b"[" * (1 << 20)
    outcomes = collections.Counter()
    lock = threading.Lock()

    def client():
        outcome = "held"
        try:
            s = socket.create_connection((host, port), timeout=30)
            s.sendall(head)
            left = size - 1
            while left > 0:
                sent = s.send(block[:min(left, len(block))])
                left -= sent
            status = read_status(s)
            outcome = f"answered {status}" if status else "closed"
        except OSError as e:
            outcome = f"closed ({e.__class__.__name__})"
        with lock:
            outcomes[outcome] += 1

    threads = [threading.Thread(target=client) for _ in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("body clients: " + ", ".join(f"{k}: {v}" for k, v in sorted(outcomes.items())))


def guess(host, port, n, seconds):
    stop = time.monotonic() + seconds
    counts = collections.Counter()
    lock = threading.Lock()

    def client(index):
        serial = 0
        while time.monotonic() < stop:
            serial += 1
            source = f"127.{index + 1}.{(serial >> 8) & 255}.{serial & 255 or 1}"
            try:
                s = socket.socket()
                s.bind((source, 0))
                s.settimeout(30)
                s.connect((host, port))
                for attempt in range(5):
                    token = base64.b64encode(f"kevor:guess-{index}-{serial}-{attempt}".encode()).decode()
                    body = b"{}"
                    s.sendall((f"PUT /api/v1/reader/config HTTP/1.1\r\nHost: {host}\r\nAuthorization: Basic {token}\r\n"
                               f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode() + body)
                    data = b""
                    while b"\r\n\r\n" not in data:
                        chunk = s.recv(4096)
                        if not chunk:
                            raise OSError("closed")
                        data += chunk
                    status = int(data.split(b" ", 2)[1])
                    length = 0
                    for line in data.split(b"\r\n\r\n", 1)[0].split(b"\r\n")[1:]:
                        name, _, value = line.partition(b":")
                        if name.strip().lower() == b"content-length":
                            length = int(value)
                    rest = data.split(b"\r\n\r\n", 1)[1]
                    while len(rest) < length:
                        rest += s.recv(4096)
                    with lock:
                        counts[status] += 1
                    if time.monotonic() >= stop:
                        break
                s.close()
            except OSError:
                with lock:
                    counts["closed"] += 1

    threads = [threading.Thread(target=client, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    total = sum(v for k, v in counts.items() if k != "closed")
    print(f"password guesses answered: {total} ({total / seconds:.0f}/s): " +
          ", ".join(f"{k}: {v}" for k, v in sorted(counts.items(), key=str)))


if __name__ == "__main__":
    mode, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "bodies":
        bodies(host, port, int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
    else:
        guess(host, port, int(sys.argv[4]), float(sys.argv[5]))
