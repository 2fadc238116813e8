// Downloading what the user selected in the Drive browser to a local folder: the selected folders
// expanded into their files through the folder listing (a folder reached twice in one call, as through
// a shortcut to one of its own parents, is listed once), Google-native documents and items that may
// not be downloaded left out and counted, and every file queued as one group of downloads. The
// download itself is the worker's.
//
// Names from Drive never shape a local path beyond their own file name: "/", control characters and
// the names "." and ".." are replaced, and the file's final path is checked to stay inside the chosen
// folder. A download onto a FAT or exFAT disk replaces, when it runs, what that disk refuses besides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/provedor.hpp"

namespace zelt {

// One name of a Drive item as a local file or folder name: "/" and control characters become "_",
// and a name that is empty, "." or ".." becomes as many "_" (at least one).
std::string nome_local_do_drive(const std::string& nome);
// The same for a FAT or exFAT disk, which refuses more: also \ : * ? " < > | become "_", and so does
// each space or dot at the name's end.
std::string nome_local_para_fat(const std::string& nome);

// What one call may list: pages asked for, and entries seen (selected, and listed inside folders).
struct LimitesDaExpansao {
  std::size_t paginas = 5000;
  std::size_t itens = 200000;
};
inline constexpr const char* kTextoSelecaoGrandeDemais =
    "A seleção tem itens demais para baixar de uma vez. Escolha menos pastas.";

struct DownloadsDoDrive {
  std::vector<NovaTransferencia> itens;  // in the order they were found
  std::uint64_t nativos = 0;             // Google-native documents and items that may not be downloaded
};

// The selection expanded (last selected first; inside a folder, last listed first) into downloads
// to `pasta`, each Drive file once. A listing failure is the provider's; a folder listing whose page
// token comes round again is kTextoListagemSemFim; more pages or entries than `limites` allow is
// kTextoSelecaoGrandeDemais.
ResultadoNuvem<DownloadsDoDrive> expandir_para_baixar(ProvedorNuvem& provedor, const std::vector<Item>& selecao,
                                                     const std::string& pasta, const LimitesDaExpansao& limites = {});

struct Baixados {
  std::uint64_t itens = 0;
  std::uint64_t nativos = 0;
  std::string pasta;
};

// The selection's files queued as one group "Baixar …" into `pasta` (nothing queued when there is no
// file). Ids must be Drive ids. Provider failures come through `relatar_erro_nuvem`.
Resultado<Baixados> baixar_do_drive(MotorNuvem& motor, const std::string& conta, const std::vector<Item>& selecao,
                                    const std::string& pasta, const LimitesDaExpansao& limites = {});

}  // namespace zelt
