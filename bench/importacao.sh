#!/usr/bin/env bash
# Contract import figures: 5,000 small contracts read in the real import window (see bench/importacao.mjs).
# Figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build build-teste -DZELT_TESTE=ON >/dev/null
tests/e2e/rodar build-teste/zelt-studio node bench/importacao.mjs 2>/dev/null | grep -E '^[a-z_0-9]+: '
