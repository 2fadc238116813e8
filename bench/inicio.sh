#!/usr/bin/env bash
# Prints the clean build time of the program, the time from start to the welcome page painted and
# the resident memory at the welcome page. Figures only; never fails a build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup >/dev/null
pasta=$(mktemp -d /tmp/zelt-bench-build-XXXXXX)
inicio=$(date +%s.%N)
scripts/build "$pasta" -DZELT_TESTE=ON -DZELT_TESTES=OFF >/dev/null
fim=$(date +%s.%N)
awk -v a="$inicio" -v b="$fim" -v n="$(nproc)" 'BEGIN { printf "compilacao_limpa: %.1f s (%d núcleos)\n", b - a, n }'
tests/e2e/rodar "$pasta/zelt-studio" node bench/inicio.mjs 2>/dev/null | grep -E '^[a-z_]+: '
rm -rf "$pasta"
