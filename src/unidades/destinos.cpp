/*
 * Keeps the in-memory list of chosen backup destinations and checks each folder before it joins.
 * Picking a drive's root (usar_unidade), a remembered folder (usar_lembrada) or confirming a
 * choice on another drive (confirmar_outra) all end in verificar_pasta. It resolves the folder,
 * finds its drive and either adds it through adicionar or, when the folder lies on another drive
 * than asked for, parks it in the single pending slot under a fresh token. Ids and tokens share
 * one atomic counter, and the list and the pending slot each have their own mutex.
 */
#include "unidades/destinos.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "comum/tempo.hpp"
#include "unidades/pasta_na_unidade.hpp"

namespace zelt {

namespace {

std::string nome_ou_padrao(const std::string& n) { return n.empty() ? "unidade sem nome" : n; }

// The part of `caminho` below `montagem`, compared as whole components; nothing when it is not below
// it or the rest holds anything but plain names.
std::optional<std::string> relativo_a(const std::string& caminho, std::string montagem) {
  while (montagem.size() > 1 && montagem.back() == '/') montagem.pop_back();
  // Trailing slashes are trimmed but a lone "/" is kept. A mount point that is not absolute cannot
  // place anything.
  if (montagem.empty() || montagem[0] != '/') return std::nullopt;
  std::string resto;
  // The mount point itself maps to the empty relative path.
  if (caminho == montagem) return std::string();
  if (montagem == "/") {
    if (caminho.empty() || caminho[0] != '/') return std::nullopt;
    resto = caminho.substr(1);
  } else {
    // The character after the prefix must be '/', so a sibling sharing the prefix is refused.
    // Example: "/media/xy/a" is not below "/media/x", while "/media/x/a/b" gives "a/b".
    if (caminho.size() <= montagem.size() || caminho.compare(0, montagem.size(), montagem) != 0 ||
        caminho[montagem.size()] != '/')
      return std::nullopt;
    resto = caminho.substr(montagem.size() + 1);
  }
  std::size_t i = 0;
  // The condition is <= so the last component is checked too. A trailing slash or "//" yields an
  // empty component and is refused, as are "." and "..".
  while (i <= resto.size()) {
    auto f = resto.find('/', i);
    if (f == std::string::npos) f = resto.size();
    auto parte = resto.substr(i, f - i);
    if (parte.empty() || parte == "." || parte == "..") return std::nullopt;
    i = f + 1;
  }
  return resto;
}

const Unidade* conectada(const std::string& id, const std::vector<Unidade>& unidades) {
  // A listed but disconnected entry with the same id is passed over, and nullptr means none was
  // found.
  for (const auto& u : unidades)
    if (u.id == id && u.conectada) return &u;
  return nullptr;
}

}  // namespace

RespostaEscolha RespostaEscolha::recusado(std::string motivo) {
  RespostaEscolha r;
  r.resultado = "recusado";
  r.motivo = std::move(motivo);
  return r;
}

std::string DestinosEscolhidos::novo_identificador(std::string_view prefixo) {
  // fetch_add returns the value before the increment, so the first identifier carries 1. The
  // counter is shared by every prefix.
  auto n = contador_.fetch_add(1);
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // tv_nsec stays below one billion and so fits in 8 hex digits. Example: the third call with
  // prefix "p" and tv_nsec 255 gives "p-3-000000ff".
  unsigned long ns = ts.tv_sec < 0 ? 0 : static_cast<unsigned long>(ts.tv_nsec);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08lx", ns);
  return std::string(prefixo) + "-" + std::to_string(n) + "-" + hex;
}

RespostaEscolha DestinosEscolhidos::verificar_pasta(Es& es, const Unidade& pedida, const std::string& pasta,
                                                    const std::vector<Unidade>& unidades,
                                                    const std::optional<std::string>& substituir) {
  // A path holding a NUL is refused with EINVAL without asking the file layer, since its C string
  // would end early.
  auto real = pasta.find('\0') == std::string::npos ? es.caminho_real(pasta) : ResultadoEs<std::string>(falha_es(EINVAL));
  if (!real) return RespostaEscolha::recusado("A pasta escolhida não está acessível.");
  const std::string canonico = *real;
  if (!eh_pasta(es, canonico)) return RespostaEscolha::recusado("Escolha uma pasta, não um arquivo.");
  const Unidade* u = unidade_com_a_pasta(es, canonico, unidades);
  if (u == nullptr)
    return RespostaEscolha::recusado("A pasta escolhida não fica em nenhuma unidade de armazenamento reconhecida.");
  // The drive checked is the one that actually holds the resolved folder, which may differ from
  // the drive that was asked for.
  if (u->funcao != "destino")
    return RespostaEscolha::recusado("A pasta escolhida fica em «" + nome_ou_padrao(u->nome_volume) +
                                     "», que está em Mídias removíveis (origem). Para usá-la como destino, troque a "
                                     "função dessa unidade primeiro.");
  if (!u->pode_ser_destino)
    return RespostaEscolha::recusado("«" + nome_ou_padrao(u->nome_volume) + "» não pode receber cópias (" +
                                     u->motivo_destino + ").");
  auto rel = relativo_a(canonico, u->montagem);
  if (!rel) return RespostaEscolha::recusado("Não foi possível situar a pasta dentro da unidade.");
  // The id is left empty here and is filled in by adicionar, either from the replaced entry or
  // from a new identifier.
  DestinoBackup d{"", u->id, u->nome_volume, canonico, *rel, agora_rfc3339()};
  // The folder is on another drive than the one asked for. It is not added; it is parked with a
  // token the caller must send back to confirmar_outra.
  if (u->id != pedida.id) {
    RespostaEscolha r;
    r.resultado = "outra_unidade";
    r.token = novo_identificador("p");
    r.pedida = nome_ou_padrao(pedida.nome_volume);
    r.unidade_id = u->id;
    r.unidade_nome = nome_ou_padrao(u->nome_volume);
    r.caminho = canonico;
    std::lock_guard<std::mutex> t(mutex_pendente_);
    // Only one choice can be pending: a new one overwrites the previous one, whose token then
    // stops matching.
    pendente_ = EscolhaPendente{r.token, std::move(d), substituir};
    return r;
  }
  return adicionar(std::move(d), substituir);
}

RespostaEscolha DestinosEscolhidos::adicionar(DestinoBackup destino, const std::optional<std::string>& substituir) {
  std::lock_guard<std::mutex> t(mutex_lista_);
  // The same resolved path may appear only once, except when the entry with that path is the very
  // one being replaced.
  for (const auto& e : lista_)
    if (e.caminho == destino.caminho && !(substituir && *substituir == e.id))
      return RespostaEscolha::recusado("Esta pasta já é um dos destinos.");
  RespostaEscolha r;
  r.resultado = "adicionado";
  // A replaced entry keeps its id and list position. If no entry has the id in substituir, the
  // folder is appended as a new entry instead.
  if (substituir) {
    for (auto& e : lista_)
      if (e.id == *substituir) {
        destino.id = e.id;
        e = destino;
        r.destino = std::move(destino);
        r.substituiu = true;
        return r;
      }
  }
  // A new entry gets a "d-" identifier, distinct from the "p-" tokens of pending choices.
  destino.id = novo_identificador("d");
  lista_.push_back(destino);
  r.destino = std::move(destino);
  return r;
}

std::optional<DestinoBackup> DestinosEscolhidos::buscar(const std::string& id) const {
  std::lock_guard<std::mutex> t(mutex_lista_);
  for (const auto& e : lista_)
    if (e.id == id) return e;
  return std::nullopt;
}

std::vector<DestinoBackup> DestinosEscolhidos::listar() const {
  std::lock_guard<std::mutex> t(mutex_lista_);
  return lista_;
}

bool DestinosEscolhidos::remover(const std::string& id) {
  std::lock_guard<std::mutex> t(mutex_lista_);
  auto antes = lista_.size();
  // Removes every entry with that id; the answer is true only if the list got shorter.
  std::erase_if(lista_, [&](const DestinoBackup& d) { return d.id == id; });
  return lista_.size() != antes;
}

Resultado<Unidade, RespostaEscolha> unidade_pedida(const std::string& id,
                                                            const std::vector<Unidade>& unidades) {
  // These checks match those verificar_pasta makes on the folder's drive, but here they apply to
  // the drive asked for, before any folder is picked.
  const Unidade* u = conectada(id, unidades);
  if (u == nullptr) return Falha<RespostaEscolha>{RespostaEscolha::recusado(TEXTO_UNIDADE_NAO_ENCONTRADA)};
  if (u->funcao != "destino")
    return Falha<RespostaEscolha>{
        RespostaEscolha::recusado("Esta unidade está em Mídias removíveis. Destinos só em Armazenamento.")};
  if (!u->pode_ser_destino)
    return Falha<RespostaEscolha>{RespostaEscolha::recusado("«" + nome_ou_padrao(u->nome_volume) +
                                                            "» não pode receber cópias (" + u->motivo_destino + ").")};
  return *u;
}

std::string DestinosEscolhidos::pasta_inicial(Es& es, const Unidade& u, const std::optional<std::string>& substituir,
                                              const std::optional<std::string>& lembrada) const {
  // buscar takes the list mutex itself; none is held here.
  if (substituir)
    if (auto e = buscar(*substituir); e && eh_pasta(es, e->caminho)) return e->caminho;
  if (lembrada && eh_pasta(es, *lembrada)) return *lembrada;
  return u.caminho;
}

std::string titulo_do_seletor(const Unidade& u) {
  return "Escolha a pasta de destino em «" + nome_ou_padrao(u.nome_volume) + "»";
}

RespostaEscolha DestinosEscolhidos::usar_unidade(Es& es, const std::string& id, const std::vector<Unidade>& unidades) {
  auto u = unidade_pedida(id, unidades);
  if (!u) return u.erro();
  // The drive's own root is checked as the folder, with no entry replaced.
  return verificar_pasta(es, *u, u->caminho, unidades, std::nullopt);
}

RespostaEscolha DestinosEscolhidos::usar_lembrada(
    Es& es, const std::string& id, const std::vector<Unidade>& unidades,
    const std::function<std::optional<std::string>(const Unidade&)>& lembrada) {
  const Unidade* u = conectada(id, unidades);
  if (u == nullptr) return RespostaEscolha::recusado(TEXTO_UNIDADE_NAO_ENCONTRADA);
  // Only connectedness is checked before the callback runs. The drive's role and fitness are left
  // to verificar_pasta.
  auto pasta = lembrada(*u);
  if (!pasta) return RespostaEscolha::recusado("Nenhuma pasta lembrada para esta unidade.");
  if (!eh_pasta(es, *pasta))
    return RespostaEscolha::recusado("A pasta lembrada não existe mais nesta unidade (" + *pasta + "). Escolha outra.");
  return verificar_pasta(es, *u, *pasta, unidades, std::nullopt);
}

RespostaEscolha DestinosEscolhidos::confirmar_outra(Es& es, const std::string& token,
                                                    const std::vector<Unidade>& unidades) {
  EscolhaPendente p;
  {
    std::lock_guard<std::mutex> t(mutex_pendente_);
    // A stale or foreign token leaves the pending choice in place, so the right token still works.
    if (!pendente_ || pendente_->token != token)
      return RespostaEscolha::recusado("Essa escolha expirou. Escolha a pasta de novo.");
    p = std::move(*pendente_);
    // The slot is emptied before the check, so each token can be confirmed at most once.
    pendente_.reset();
  }
  const Unidade* u = conectada(p.destino.unidade_id, unidades);
  if (u == nullptr) return RespostaEscolha::recusado("A unidade foi desconectada.");
  // The folder is checked again, since it or the drives may have changed. Passing its own drive as
  // the one asked for lets an unchanged folder be added; if it now resolves to yet another drive,
  // a new pending choice is made.
  return verificar_pasta(es, *u, p.destino.caminho, unidades, p.substituir);
}

}  // namespace zelt
