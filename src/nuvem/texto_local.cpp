/*
 * Turns a local I/O failure into a Portuguese text for the queue's rows. Known errno values map to
 * fixed phrases, and others are reported by code. The system's own text and any database failure
 * text are written to standard error instead.
 */
#include "nuvem/texto_local.hpp"

#include <cerrno>
#include <cstdio>

namespace zelt {

namespace {

// Several numbers share one phrase, such as EACCES and EPERM or ENOSPC and EDQUOT. nullptr marks a
// number without a phrase.
const char* texto_do_numero(int n) {
  switch (n) {
    case ENOENT: return "arquivo ou pasta não encontrado";
    case EACCES:
    case EPERM: return "sem permissão";
    case ENOSPC:
    case EDQUOT: return "sem espaço no disco";
    case ENAMETOOLONG: return "nome longo demais para este disco";
    case EIO: return "erro de leitura ou gravação no disco";
    case ENXIO:
    case ENODEV: return "o disco não está disponível";
    case EROFS: return "o disco só permite leitura";
    case ENOTDIR: return "um nome do caminho não é uma pasta";
    case EISDIR: return "é uma pasta, não um arquivo";
    case EEXIST: return "já existe";
    case ENOTEMPTY: return "a pasta não está vazia";
    case EMFILE:
    case ENFILE: return "arquivos abertos demais";
    case EFBIG: return "arquivo grande demais para este disco";
    case ELOOP: return "atalhos demais no caminho";
    case EBUSY: return "o arquivo está em uso";
    case EINVAL: return "nome ou operação inválida para este disco";
    case ENOMEM: return "memória insuficiente";
    case ESTALE: return "o disco de rede não responde mais por este arquivo";
    default: return nullptr;
  }
}

}  // namespace

std::string texto_local(const ErroEs& erro) {
  // A zero number means the failure did not come from the system, so its own text is shown and
  // nothing is logged.
  if (erro.numero == 0) return erro.texto;
  std::fprintf(stderr, "[nuvem] erro do sistema: %s\n", texto_da_falha(erro).c_str());
  if (const char* t = texto_do_numero(erro.numero)) return t;
  // A number without a phrase, say 9999, gives "erro do sistema (código 9999)".
  return "erro do sistema (código " + std::to_string(erro.numero) + ")";
}

std::string texto_do_banco(const std::string& original) {
  std::fprintf(stderr, "[nuvem] erro no banco da fila: %s\n", original.c_str());
  // The caller gets this one sentence whatever the library reported.
  return "Não foi possível ler ou gravar a fila de transferências.";
}

}  // namespace zelt
