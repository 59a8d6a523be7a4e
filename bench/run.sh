#!/usr/bin/env bash
# Runs every benchmark against its peers, each printing one table. Not part of the test command.
# Usage: bench/run.sh   (build first with scripts/setup.sh)
set -uo pipefail
cd "$(dirname "$0")/.."
echo "== bytes between page and host"
node bench/ipc-bytes/run.mjs
echo "== PDF operations"
bash bench/pdf-ops/run.sh
echo "== start to first paint of the welcome screen, against the bare web view"
node bench/startup/run.mjs
echo "== first page of a 1,000-page document, and the text document opened from outside, against bare pdf.js"
SKIP_MEMORY=1 node bench/viewer/run.mjs
echo "== scrolling the 2,415-page text document end to end"
# One run takes 15-40 minutes on a shared two-core machine; SCROLL_RUNS=3 gives the spread.
RUNS="${SCROLL_RUNS:-1}" node bench/scroll/run.mjs
echo "== frames while scrolling the 2,415-page text document, against pdf.js's own viewer component"
node bench/frames/run.mjs
echo "== tab switch back to the 2,415-page text document, against its first opening"
node bench/tab-switch/run.mjs
echo "== memory of a large document open, against bare pdf.js"
SKIP_SCROLL=1 node bench/memory/run.mjs
echo "== page manager: thumbnails of 1,000 pages against bare pdf.js, frame gaps on 1,000 and 2,000, apply of 2,000"
node bench/page-manager/run.mjs
echo "== update download and verification"
node bench/updater/run.mjs
echo "== document tools: image export against pdftoppm, merge through its dialog"
node bench/tools/run.mjs
echo "== certificate listing, 50 certificates"
node bench/certs/run.mjs
