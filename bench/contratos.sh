#!/usr/bin/env bash
# Contract reader on the sample contracts of ../shared/contratos: right and wrong "Lido", false avisos
# and reading time, for the working tree against a base revision (default main); see bench/contratos.mjs.
# Figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
TZ=America/Sao_Paulo node bench/contratos.mjs "${1:-main}" "${2:-../shared/contratos}"
