#!/usr/bin/env bash
# Page-side work of the first view with 5,000 projects (see bench/primeira-vista.mjs): this tree's pages
# against those of a base revision (default main), in the same run. Figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-main}
pasta=$(mktemp -d /tmp/zelt-bench-primeira-vista-XXXXXX)
trap 'rm -rf "$pasta"' EXIT
git archive "$base" ui/previa ui/compartilhado | tar -x -C "$pasta"
node bench/primeira-vista.mjs "$pasta/ui" ui
