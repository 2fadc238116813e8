#include "importacao/leitura.hpp"

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <span>

#include "arquivos/cofre.hpp"
#include "comum/sha256.hpp"
#include "unidades/texto.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

std::string indisponivel(const ErroEs& e) { return "Arquivo indisponível: " + e.texto; }
std::string falha_ao_ler(const ErroEs& e) { return "Falha ao ler: " + e.texto; }

// Opens the session file `id` and hands its content to `consumir` block by block; gives the file's
// name. The name is looked at first (so that a device or a pipe is never opened), then the open
// descriptor is what counts: its type and size, and the bytes read until its end.
Resultado<std::string> ler_em_blocos(const SessaoImportacao& sessao, Es& es, std::string_view id,
                                     const std::function<void(std::span<const std::uint8_t>)>& consumir,
                                     const std::function<void(std::uint64_t tamanho)>& ao_abrir = {}) {
  auto entrada = sessao.procurar(id);
  if (!entrada) return falha(std::string(kForaDaSelecao));
  const std::string& caminho = entrada->caminho;

  auto st = es.metadados(caminho, false);
  if (!st) return falha(indisponivel(st.erro()));
  if (!S_ISREG(st->st_mode)) return falha(std::string(kNaoEArquivoComum));
  if (static_cast<std::uint64_t>(st->st_size) > TAMANHO_MAXIMO_ANEXO) return falha(std::string(kArquivoGrandeDemais));
  if (!dentro_da_raiz(caminho, entrada->raiz)) return falha(std::string(kCaminhoForaDaSelecao));
  std::string nome = utf8_reparado(fs::path(caminho).filename().string());

  // O_NOFOLLOW: a link put in the file's place since the look above is refused, never followed;
  // O_NONBLOCK: a pipe put there cannot hold the open.
  auto fd = es.abrir(caminho, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  if (!fd) {
    if (fd.erro().numero == ELOOP) return falha(std::string(kNaoEArquivoComum));
    return falha(falha_ao_ler(fd.erro()));
  }
  DescritorEs f(es, *fd);
  auto aberto = es.metadados_do_aberto(f.fd());
  if (!aberto) return falha(falha_ao_ler(aberto.erro()));
  if (!S_ISREG(aberto->st_mode)) return falha(std::string(kNaoEArquivoComum));
  const auto tamanho = static_cast<std::uint64_t>(aberto->st_size);
  if (tamanho > TAMANHO_MAXIMO_ANEXO) return falha(std::string(kArquivoGrandeDemais));
  if (ao_abrir) ao_abrir(tamanho);

  // A file that grows while it is read is still held to the limit.
  std::vector<std::uint8_t> bloco(std::size_t{1} << 20);
  std::uint64_t lidos = 0;
  for (;;) {
    auto n = es.ler(f.fd(), bloco.data(), bloco.size());
    if (!n) return falha(falha_ao_ler(n.erro()));
    if (*n == 0) break;
    lidos += *n;
    if (lidos > TAMANHO_MAXIMO_ANEXO) return falha(std::string(kArquivoGrandeDemais));
    consumir(std::span<const std::uint8_t>(bloco.data(), *n));
  }
  return nome;
}

}  // namespace

bool dentro_da_raiz(std::string_view caminho, std::string_view raiz) {
  fs::path c{std::string(caminho)}, r{std::string(raiz)};
  auto ic = c.begin();
  for (auto ir = r.begin(); ir != r.end(); ++ir, ++ic) {
    // A trailing separator of the root is an empty last component, not a name to match.
    if (ir->empty() && std::next(ir) == r.end()) break;
    if (ic == c.end() || *ic != *ir) return false;
  }
  return true;
}

Resultado<ArquivoDaSelecao> ler_da_selecao(const SessaoImportacao& sessao, Es& es, std::string_view id) {
  ArquivoDaSelecao a;
  auto nome = ler_em_blocos(
      sessao, es, id, [&](std::span<const std::uint8_t> b) { a.bytes.insert(a.bytes.end(), b.begin(), b.end()); },
      [&](std::uint64_t tamanho) { a.bytes.reserve(tamanho); });
  if (!nome) return falha(nome.erro());
  a.nome = std::move(*nome);
  return a;
}

Resultado<std::string> sha_da_selecao(const SessaoImportacao& sessao, Es& es, std::string_view id) {
  Sha256 h;
  auto nome = ler_em_blocos(sessao, es, id, [&](std::span<const std::uint8_t> b) { h.atualizar(b.data(), b.size()); });
  if (!nome) return falha(nome.erro());
  return hex_minusculo(h.finalizar());
}

}  // namespace zelt
