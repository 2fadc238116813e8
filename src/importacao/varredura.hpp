// The scan of what the user chose or dropped for the contract import: each path is looked at
// without following links, folders are walked (depth and entry limits, hidden names and packages
// left out), PDFs are collected with the root they were found under and everything else is counted
// by type. No scan failure is an error: unreadable paths, links and limits become warnings in the
// result. Every file call goes through the file seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/es.hpp"

namespace zelt {

// PDFs a batch collects, all paths of the batch together; folders, other files, links and hidden
// names do not count.
inline constexpr std::size_t kLimiteDePdfsDaVarredura = 5000;
// The deepest folder level listed; the chosen folder is level 0.
inline constexpr int kProfundidadeMaximaDaVarredura = 24;

// One PDF as the page sees it.
struct ItemVarredura {
  std::string id;
  std::string nome;        // the file's name
  std::string pasta;       // its folder, relative to the parent of the root it was found under
  std::string caminho;     // the full path, for showing only
  std::uint64_t tamanho = 0;
  std::string modificado;  // local RFC 3339, or empty
};

struct ResultadoVarredura {
  std::vector<ItemVarredura> itens;
  std::uint64_t ignorados = 0;
  std::map<std::string, std::uint64_t> ignorados_tipos;  // lower-cased extension → count, in byte order
  std::uint64_t pastas = 0;                               // folders listed or tried
  std::vector<std::string> avisos;
};

// A PDF found and the root it was found under: the chosen folder, or a chosen file's own folder.
struct PdfEncontrado {
  std::string caminho;
  std::string raiz;
};

// One batch under way: what it found.
struct Varredura {
  ResultadoVarredura resultado;
  std::vector<PdfEncontrado> encontrados;
};

// Scans one chosen or dropped path into the batch.
void varrer_caminho(Es& es, const std::string& caminho, Varredura& v);

// Walks one folder of a chosen folder `raiz`, at `profundidade` levels below it.
void varrer_pasta(Es& es, const std::string& raiz, const std::string& pasta, int profundidade, Varredura& v);

// The item of a registered file, read afresh: name, folder relative to its root's parent, size and
// date (links followed; 0 and empty when the file cannot be looked at).
ItemVarredura item_da_entrada(Es& es, std::string id, const std::string& caminho, const std::string& raiz);

// The lower-cased extension a name is counted under: the text after its last ".", nothing for a
// name without one or made of a leading "." and text alone.
std::string tipo_ignorado(std::string_view nome);

}  // namespace zelt
