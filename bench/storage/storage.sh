#!/usr/bin/env bash
# The storage ceiling: the store's work for one terminal price request, and one 50,000-product import.
set -euo pipefail
cd "$(dirname "$0")/../.."
"${BENCH_BUILD:-build}/bench/storage/storage_bench" "$@"
