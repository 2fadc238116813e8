/*
 * Turns a cloud error into the text the user reads, joins a program text with Google's own words,
 * and names each error kind for diagnostics.
 */
#include "nuvem/erro_nuvem.hpp"

namespace zelt {

std::string texto_erro_nuvem(const ErroNuvem& e) {
  switch (e.tipo) {
    case ErroNuvem::Tipo::conexao: return "Sem conexão: " + e.texto;
    case ErroNuvem::Tipo::autorizacao: return "Reconecte a conta: " + e.texto;
    case ErroNuvem::Tipo::temporario: return "Serviço ocupado: " + e.texto;
    case ErroNuvem::Tipo::definitivo: return e.texto;
    case ErroNuvem::Tipo::disco: return "Aguardando o disco «" + e.texto + "» ser conectado";
  }
  // Reached only when `tipo` holds a value outside the five enumerators, since every case returns;
  // the text is then shown alone.
  return e.texto;
}

std::string com_texto_do_google(const std::string& texto, const std::string& do_google) {
  // An empty `do_google` returns `texto` unchanged, with no trailing ": "; ("Falha", "quota")
  // gives "Falha: quota".
  return do_google.empty() ? texto : texto + ": " + do_google;
}

const char* nome_do_tipo(ErroNuvem::Tipo t) {
  switch (t) {
    case ErroNuvem::Tipo::conexao: return "conexao";
    case ErroNuvem::Tipo::autorizacao: return "autorizacao";
    case ErroNuvem::Tipo::temporario: return "temporario";
    case ErroNuvem::Tipo::definitivo: return "definitivo";
    case ErroNuvem::Tipo::disco: return "disco";
  }
  // Like the fallback above, reached only for a value outside the five kinds.
  return "?";
}

}  // namespace zelt
