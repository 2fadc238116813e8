/*
 * Merges a fresh drive listing with the studio's memory and then applies user-chosen roles.
 * `mesclar` records every fresh drive, starts an absence clock for missing ones and drops them
 * after SEGUNDOS_LEMBRADA, then appends the absent ones as disconnected, not ejectable and with
 * their ejected mark. `listar_unidades_com_funcao` merges before reading the documents, so a
 * failed read still leaves the memory updated.
 */
#include "unidades/funcoes.hpp"

#include <algorithm>
#include <chrono>

namespace zelt {

ListaUnidades MemoriaUnidades::mesclar(const ListaUnidades& fresca, Instante agora) {
  std::lock_guard<std::mutex> l(mu_conhecidas_);
  std::set<std::string> presentes;
  for (const auto& u : fresca.unidades) {
    presentes.insert(u.id);
    conhecidas_[u.id] = Conhecida{u, std::nullopt};
  }
  for (auto it = conhecidas_.begin(); it != conhecidas_.end();) {
    if (presentes.count(it->first)) {
      ++it;
      continue;
    }
    // The clock starts at the first listing that misses the drive; floored to whole seconds, 299.9
    // s keeps it and 300 s drops it.
    if (!it->second.desde) it->second.desde = agora;
    auto passados = std::chrono::floor<std::chrono::seconds>(agora - *it->second.desde).count();
    if (passados >= SEGUNDOS_LEMBRADA) it = conhecidas_.erase(it);
    else ++it;
  }
  ListaUnidades r = fresca;
  std::vector<Unidade> ausentes;
  for (const auto& [id, c] : conhecidas_) {
    if (presentes.count(id)) continue;
    Unidade u = c.unidade;
    u.conectada = false;
    u.desconectada_em = rfc3339_local(*c.desde);
    ausentes.push_back(std::move(u));
  }
  // stable_sort keeps id order among drives with equal volume names.
  std::stable_sort(ausentes.begin(), ausentes.end(),
                   [](const Unidade& a, const Unidade& b) { return a.nome_volume.compare(b.nome_volume) < 0; });
  {
    std::lock_guard<std::mutex> le(mu_ejetadas_);
    // A drive listed again loses its ejected mark, so a later plain unplugging is not shown as
    // ejected.
    for (auto& u : r.unidades) ejetadas_.erase(u.id);
    for (auto& u : ausentes) {
      u.ejetada = ejetadas_.count(u.id) > 0;
      u.pode_ejetar = false;
    }
  }
  for (auto& u : ausentes) r.unidades.push_back(std::move(u));
  return r;
}

void MemoriaUnidades::lembrar_ejetada(const std::string& id) {
  std::lock_guard<std::mutex> le(mu_ejetadas_);
  ejetadas_.insert(id);
}

bool MemoriaUnidades::foi_ejetada(const std::string& id) {
  std::lock_guard<std::mutex> le(mu_ejetadas_);
  return ejetadas_.count(id) > 0;
}

void aplicar_funcoes(ListaUnidades& lista, const DocumentosMidias& midias) {
  for (auto& u : lista.unidades) {
    u.funcao = u.funcao_auto;
    u.funcao_manual = false;
    const DocumentoMidia* d = documento_da_unidade(u.id, midias);
    if (d == nullptr || !d->valor.is_object()) continue;
    auto it = d->valor.find("funcao");
    if (it == d->valor.end() || !it->is_string()) continue;
    const std::string& f = it->get_ref<const std::string&>();
    bool possivel = std::find(u.funcoes_possiveis.begin(), u.funcoes_possiveis.end(), f) != u.funcoes_possiveis.end();
    // A role equal to the automatic one leaves `funcao_manual` false.
    if (possivel && f != u.funcao_auto) {
      u.funcao = f;
      u.funcao_manual = true;
    }
  }
}

Resultado<ListagemComFuncao> listar_unidades_com_funcao(MemoriaUnidades& memoria, const ListaUnidades& fresca,
                                                        Instante agora, const LerMidias& ler_midias) {
  ListagemComFuncao r;
  r.lista = memoria.mesclar(fresca, agora);
  auto docs = ler_midias();
  if (!docs) return falha(docs.erro());
  r.midias = std::move(docs.valor());
  aplicar_funcoes(r.lista, r.midias);
  return r;
}

}  // namespace zelt
