#!/usr/bin/env bash
# The price history and the import run record: a 50,000-product import, a full reimport and its undo, and
# what one run takes on disk, and the run read back: the pass that counts a run in its import, so what the
# run record adds to the import (one row of import_runs aside). With BASELINE_BUILD (a release build of
# the tree before the records), the same imports without them, and the ratios: the history within +10%
# of an import. The undo against the import end to end is bench/import/dry_run.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BENCH_BUILD:-build}
out=$("$build/bench/changes/changes_bench")
echo "$out"
value() { sed -n "s/^$1=//p" <<<"$2" | head -n1; }
awk -v r="$(value changes_reimport_50000_ms "$out")" -v c="$(value changes_run_read_ms "$out")" \
    'BEGIN { printf "run record: adds %.0f%% to the reimport without it\n", 100 * c / (r - c) }'
if [ -n "${BASELINE_BUILD:-}" ] && [ -x "$BASELINE_BUILD/bench/storage/storage_bench" ]; then
  base=$("$BASELINE_BUILD/bench/storage/storage_bench" --benchmark_filter=NONE 2>/dev/null)
  awk -v i="$(value changes_import_50000_ms "$out")" -v bi="$(value storage_import_50000_ms "$base")" \
      -v r="$(value changes_reimport_50000_ms "$out")" -v br="$(value storage_reimport_50000_ms "$base")" \
      -v u="$(value changes_undo_50000_ms "$out")" \
      'BEGIN { printf "without records: import %d ms, reimport %d ms; with/without: import %.2f, reimport %.2f; undo/reimport %.2f\n", bi, br, i / bi, r / br, u / r }'
fi
