#!/usr/bin/env bash
# Runs the PDF operations benchmark: Ostrel's operations vs bare pdf-lib vs qpdf, one table.
# Usage: bench/pdf-ops/run.sh [samples per cell, default 9]
set -euo pipefail
cd "$(dirname "$0")/../.."
npx tsc -p bench/pdf-ops/tsconfig.json
exec node bench/pdf-ops/.build/bench/pdf-ops/main.js "$@"
