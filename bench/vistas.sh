#!/usr/bin/env bash
# Menu click to each studio view painted with 5,000 projects, against 50 (see bench/vistas.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build build-teste -DZELT_TESTE=ON >/dev/null
tests/e2e/rodar build-teste/zelt-studio node bench/vistas.mjs 2>/dev/null | grep -E '^[a-z_0-9]+: '
