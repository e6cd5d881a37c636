#!/usr/bin/env bash
# The price history and the import run record: a 50,000-product import, a full reimport and its undo, and
# what one run takes on disk. With BASELINE_BUILD (a release build of the tree before the records), the
# same imports without them, and the ratios: the history within +10% of an import, undo within the import.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BENCH_BUILD:-build}
out=$("$build/bench/changes/changes_bench")
echo "$out"
if [ -n "${BASELINE_BUILD:-}" ] && [ -x "$BASELINE_BUILD/bench/storage/storage_bench" ]; then
  base=$("$BASELINE_BUILD/bench/storage/storage_bench" --benchmark_filter=NONE 2>/dev/null)
  value() { sed -n "s/^$1=//p" <<<"$2" | head -n1; }
  awk -v i="$(value changes_import_50000_ms "$out")" -v bi="$(value storage_import_50000_ms "$base")" \
      -v r="$(value changes_reimport_50000_ms "$out")" -v br="$(value storage_reimport_50000_ms "$base")" \
      -v u="$(value changes_undo_50000_ms "$out")" \
      'BEGIN { printf "without records: import %d ms, reimport %d ms; with/without: import %.2f, reimport %.2f; undo/reimport %.2f\n", bi, br, i / bi, r / br, u / r }'
fi
