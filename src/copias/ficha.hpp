// The sidecar of one safety copy (`Ficha`), the reasons of a copy, the copy file-name rule, and the
// listing of a copies folder. A sidecar is what the copies list, the rotation and the restore rely
// on: a copy file without a readable sidecar is invisible to all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comum/json.hpp"
#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

enum class MotivoCopia : std::uint8_t {
  abertura = 0,
  automatica = 1,
  antes_atualizacao = 2,
  antes_importacao = 3,
  antes_restauracao = 4,
  manual = 5,
};

// "abertura", "automatica", "antes-atualizacao", "antes-importacao", "antes-restauracao", "manual".
std::string_view texto_do_motivo(MotivoCopia m);

struct Ficha {
  std::string arquivo;
  std::string motivo;
  std::string criado;
  std::uint64_t tamanho = 0;
  std::string sha256;
  std::int64_t contador = 0;
  std::int64_t documentos = 0;
  std::int64_t arquivos = 0;
  std::int64_t versao_esquema = 0;
  bool conferida = false;
  std::string versao_app;
};

// The eleven members in their fixed order.
json_ordenado ficha_para_json(const Ficha& f);
// Pretty form of the sidecar file: one member per line, two-space indent, no final line break.
std::string texto_da_ficha(const Ficha& f);
// Reads a sidecar: every one of the eleven members present once with its type; others ignored.
std::optional<Ficha> ler_ficha(std::string_view texto);

// "dados-" + at least one ASCII letter, digit or "-" + ".sqlite".
bool e_arquivo_de_copia(std::string_view nome);

// Writes "{arquivo}.json" in the folder through "{arquivo}.json.part", flushed, renamed, folder
// flushed. Error: "Erro de arquivo: {}".
Status gravar_ficha(Es& es, const std::string& pasta, const Ficha& f);

// The readable sidecars of the folder whose copy file exists, newest first by `criado` (whole
// seconds; ties keep the folder's order; unparsable times last). A missing folder gives [].
std::vector<Ficha> listar_copias(Es& es, const std::string& pasta);

}  // namespace zelt
