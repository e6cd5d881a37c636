#!/usr/bin/env bash
# Milliseconds per administrator password verification.
set -euo pipefail
cd "$(dirname "$0")/../.."
./build/bench/auth/auth_bench --benchmark_min_time=2
