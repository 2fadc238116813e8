/*
 * Judges the entries of the service's data folder by their stat data, and opens the folder and its
 * files through descriptors. abrir_pasta_do_servico opens the folder privately and then checks
 * every entry it lists. abrir_arquivo_do_servico opens single names relative to that descriptor:
 * it checks the entry by name before the open and the opened file after it. Each refusal becomes
 * the text built by texto_da_recusa, and any descriptor already opened is closed before the
 * failure is returned.
 */
#include "contas_local/arquivos.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "plataforma/pasta_privada.hpp"

namespace zelt::contas_local {

// The checks run in this order, so a link owned by another user is reported as a link, and a
// folder of another user as another user's.
std::optional<std::string> motivo_da_recusa(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "é um link simbólico";
  if (st.st_uid != ::geteuid()) return "pertence a outro usuário (uid " + std::to_string(st.st_uid) + ")";
  if (S_ISDIR(st.st_mode)) return "é uma pasta";
  if (!S_ISREG(st.st_mode)) return "não é um arquivo comum";
  if (st.st_nlink != 1) return "tem outros nomes no disco (links físicos)";
  return std::nullopt;
}

std::string texto_da_recusa(const std::string& caminho, const std::string& motivo) {
  return "O serviço de contas não usa " + caminho + ": " + motivo +
         ". Na pasta dele só ficam arquivos comuns deste usuário. Apague ou mova esse item e tente de novo.";
}

namespace {

// Every entry of the open folder `fd` must be for the service to use.
Status conferir_entradas(Es& es, int fd, const std::string& pasta) {
  auto lista = es.listar_pasta_aberta(fd);
  if (!lista) return falha("pasta de dados " + pasta + ": " + lista.erro().texto);
  if (lista->interrompida) return falha("pasta de dados " + pasta + ": " + lista->interrompida->texto);
  for (const std::string& nome : lista->nomes) {
    auto st = es.metadados_em(fd, nome);
    // A name gone since the listing is nothing to refuse.
    if (!st && st.erro().numero == ENOENT) continue;
    if (!st) return falha(juntar_caminho(pasta, nome) + ": " + st.erro().texto);
    if (auto m = motivo_da_recusa(*st)) return falha(texto_da_recusa(juntar_caminho(pasta, nome), *m));
  }
  return {};
}

}  // namespace

Resultado<int> abrir_pasta_do_servico(Es& es, const std::string& pasta) {
  auto fd = abrir_pasta_privada(es, pasta, PastaAberta::fechar);
  if (!fd) return falha("O serviço de contas não pode guardar seus dados em " + pasta + ": " + fd.erro());
  // When an entry is refused, the folder descriptor is closed, so the caller holds nothing on
  // failure.
  if (auto c = conferir_entradas(es, *fd, pasta); !c) {
    (void)es.fechar(*fd);
    return falha(c.erro());
  }
  return *fd;
}

Resultado<int> abrir_arquivo_do_servico(Es& es, int pasta_fd, const std::string& pasta, const std::string& nome, int flags) {
  const std::string caminho = juntar_caminho(pasta, nome);
  // What stands there is told by its own kind; the open below checks again what it opened.
  if (auto antes = es.metadados_em(pasta_fd, nome))
    if (auto m = motivo_da_recusa(*antes)) return falha(texto_da_recusa(caminho, *m));
  // O_NONBLOCK keeps the open from hanging on a FIFO standing under that name; the 0600 mode
  // applies only when O_CREAT creates the file.
  auto fd = es.abrir_em(pasta_fd, nome, flags | O_NONBLOCK | O_CLOEXEC, 0600);
  if (!fd) {
    if (fd.erro().numero == ELOOP) return falha(texto_da_recusa(caminho, "é um link simbólico"));
    return falha(caminho + ": " + fd.erro().texto);
  }
  // Stat data read through the descriptor describes the very file that was opened, whatever the
  // name points to by now.
  auto st = es.metadados_do_aberto(*fd);
  std::optional<std::string> recusa;
  if (!st) recusa = caminho + ": " + st.erro().texto;
  else if (auto m = motivo_da_recusa(*st)) recusa = texto_da_recusa(caminho, *m);
  if (recusa) {
    (void)es.fechar(*fd);
    return falha(*recusa);
  }
  return *fd;
}

}  // namespace zelt::contas_local
