#!/usr/bin/env bash
# The panel's product pages and searches at 50,000 and 200,000 products: the store's time beside the
# plain SQL of the same search on the same database, in-process.
set -euo pipefail
cd "$(dirname "$0")/../.."
"${BENCH_BUILD:-build}/bench/products/products_bench" "$@"
