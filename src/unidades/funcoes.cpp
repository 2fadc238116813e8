#include "unidades/funcoes.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "unidades/listagem.hpp"
#include "unidades/nomes.hpp"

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
  std::stable_sort(ausentes.begin(), ausentes.end(),
                   [](const Unidade& a, const Unidade& b) { return a.nome_volume.compare(b.nome_volume) < 0; });
  {
    std::lock_guard<std::mutex> le(mu_ejetadas_);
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

MemoriaUnidades& memoria_unidades() {
  static MemoriaUnidades m;
  return m;
}

const DocumentoMidia* documento_da_unidade(const std::string& id, const DocumentosMidias& midias) {
  for (const auto& d : midias)
    if (d.id == id) return &d;
  return nullptr;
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

Resultado<ListagemComFuncao> listar_unidades_com_funcao(const LerMidias& ler_midias) {
  ListaUnidades fresca = listar_volumes();
  return listar_unidades_com_funcao(memoria_unidades(), fresca, instante_atual(), ler_midias);
}

std::optional<std::string> pasta_lembrada_da_unidade(const Unidade& u, const DocumentosMidias& midias) {
  const DocumentoMidia* d = documento_da_unidade(u.id, midias);
  if (d == nullptr || !d->valor.is_object()) return std::nullopt;
  auto it = d->valor.find("pasta_lembrada");
  if (it == d->valor.end() || !it->is_object()) return std::nullopt;
  auto rel = it->find("relativo");
  if (rel == it->end() || !rel->is_string()) return std::nullopt;
  return juntar_na_unidade(u.montagem, rel->get_ref<const std::string&>());
}

namespace {

std::mutex mu_diario;
std::shared_ptr<motor::Diario> diario_das_unidades;

std::shared_ptr<motor::Diario> diario_atual() {
  std::lock_guard<std::mutex> l(mu_diario);
  return diario_das_unidades;
}

}  // namespace

void usar_diario_nas_unidades(std::shared_ptr<motor::Diario> diario) {
  std::lock_guard<std::mutex> l(mu_diario);
  diario_das_unidades = std::move(diario);
}

std::optional<std::string> backup_pendente_da_unidade(const std::string& id) {
  auto d = diario_atual();
  if (!d) return std::nullopt;
  auto c = motor::copias_do_ultimo_backup(*d, id, false);
  if (!c || !*c || (*c)->verificadas >= (*c)->total) return std::nullopt;
  const motor::CopiasDaMidia& m = **c;
  return "O backup de «" + m.nome + "» ainda não foi validado (" + std::to_string(m.verificadas) + " de " +
         std::to_string(m.total) +
         " cópias verificadas). Termine, tente de novo os arquivos com erro ou descarte o backup antes de ejetar.";
}

bool backup_validado_da_unidade(const std::string& id) {
  auto d = diario_atual();
  if (!d) return false;
  auto c = motor::copias_do_ultimo_backup(*d, id, true);
  return c && *c && (*c)->total > 0 && (*c)->verificadas == (*c)->total;
}

std::vector<UnidadeDaPagina> detalhes_para_pagina(const ListagemComFuncao& l) {
  std::vector<UnidadeDaPagina> r;
  for (const auto& u : l.lista.unidades) {
    UnidadeDaPagina p;
    p.apelido = nullptr;
    if (const DocumentoMidia* d = documento_da_unidade(u.id, l.midias); d != nullptr && d->valor.is_object()) {
      auto it = d->valor.find("apelido");
      if (it != d->valor.end()) p.apelido = *it;
    }
    p.backup_validado = backup_validado_da_unidade(u.id);
    p.backup_pendente = backup_pendente_da_unidade(u.id);
    if (auto pasta = pasta_lembrada_da_unidade(u, l.midias)) {
      std::error_code ec;
      if (std::filesystem::is_directory(*pasta, ec)) p.pasta_lembrada = *pasta;
    }
    r.push_back(std::move(p));
  }
  return r;
}

}  // namespace zelt
