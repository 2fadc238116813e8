#!/usr/bin/env bash
# Main interface figures with 5,000 projects (see bench/interface.mjs). Figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build build-teste -DZELT_TESTE=ON >/dev/null
tests/e2e/rodar build-teste/zelt-studio node bench/interface.mjs 2>/dev/null | grep -E '^[a-z_0-9]+: '
