#!/usr/bin/env bash
# The include graph between the folders of src/: one line per folder with the folders it includes,
# then every cycle (a folder that reaches itself again). Exits 1 when there is a cycle.
#   tools/dependencias.sh            the graph and the cycles
#   tools/dependencias.sh --pontos   also each include that makes a folder depend on another
# A developer's tool, not a test: run it after moving code between folders.
set -euo pipefail
cd "$(dirname "$0")/../src"

pontos=0
[ "${1:-}" = "--pontos" ] && pontos=1

# "folder included-folder file" for every #include "folder/…" of a source under a folder (the first
# component of its path; main.cpp counts as "main").
arestas=$(
  grep -rnoE '^#include "[a-z_]+/' --include='*.cpp' --include='*.hpp' . |
    sed -E 's#^\./##; s#:[0-9]+:\#include "# #; s#/$##' |
    awk '{
      arquivo = $1; alvo = $2
      n = split(arquivo, partes, "/")
      origem = n == 1 ? "main" : partes[1]
      if (origem != alvo) print origem, alvo, arquivo
    }' | sort -u
)

# every folder of src/, so that one including no other folder is listed too
pastas=$( (find . -mindepth 1 -maxdepth 1 -type d -printf '%P\n'; echo main) | sort)

echo "Folders and the folders they include:"
for pasta in $pastas; do
  alvos=$(echo "$arestas" | awk -v p="$pasta" '$1 == p {print $2}' | sort -u | tr '\n' ' ' | sed 's/ $//')
  printf '  %-15s -> %s\n' "$pasta" "${alvos:-(none)}"
done

if [ "$pontos" = 1 ]; then
  echo
  echo "Where each dependency comes from:"
  echo "$arestas" | awk '{printf "  %s -> %s  (%s)\n", $1, $2, $3}'
fi

echo
echo "$arestas" | awk '{print $1, $2}' | sort -u | python3 -c '
import sys
grafo = {}
for linha in sys.stdin:
    a, b = linha.split()
    grafo.setdefault(a, set()).add(b)
    grafo.setdefault(b, set())
ciclos = set()
def visitar(inicio, atual, caminho):
    for prox in sorted(grafo[atual]):
        if prox == inicio:
            c = caminho + [inicio]
            # the same cycle from another start is the same cycle
            i = c.index(min(c[:-1]))
            ciclos.add(tuple(c[i:-1] + c[:i] + [c[i]]))
        elif prox not in caminho and prox > inicio:
            visitar(inicio, prox, caminho + [prox])
for v in sorted(grafo):
    visitar(v, v, [v])
if not ciclos:
    print("No cycle.")
    sys.exit(0)
print("Cycles:")
for c in sorted(ciclos):
    print("  " + " -> ".join(c))
sys.exit(1)
'
