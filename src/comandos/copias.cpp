#include "comandos/copias.hpp"

#include <cstdio>
#include <filesystem>

#include "app/abertura.hpp"
#include "app/janelas.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "comandos/argumentos.hpp"
#include "estudio/nome_local.hpp"
#include "copias/copia.hpp"
#include "copias/ficha.hpp"
#include "copias/recuperar.hpp"
#include "copias/restaurar.hpp"

namespace zelt {

namespace {

constexpr const char* kRecuperarSoNaFalha = "Restaurar cópia: só para o estúdio que não abriu, na tela de acesso.";
constexpr const char* kRestaurarSoNaNova = "Restaurar pela interface: só na janela nova com o banco de TESTE nesta fase.";

// A sidecar as a compact JSON object with its members in their fixed order.
std::string texto_compacto(const Ficha& f) { return json_texto(ficha_para_json(f)); }

std::string pasta_copias(const EstadoApp& estado) {
  return (std::filesystem::path(estado.pasta_dados) / PASTA_COPIAS).string();
}

// A copy made on request or before a restore: the studio has a fresh copy again.
void copia_feita(const EstadoApp& estado) {
  if (estado.estudio) estado.estudio->copias().copiou();
}

}  // namespace

Resposta cmd_copias_listar(Contexto& c) {
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  // Reads the folder only: neither the database nor its lock.
  std::string lista = "[";
  for (const Ficha& f : listar_copias(es_do_estado(c.estado), pasta_copias(c.estado))) {
    if (lista.size() > 1) lista += ",";
    lista += texto_compacto(f);
  }
  return Resposta::sucesso_escrito(lista + "]");
}

Resposta cmd_copias_situacao(Contexto& c) {
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  json_ordenado r = json_ordenado::object();
  r["falha"] = nullptr;
  if (c.estado.estudio)
    if (auto f = c.estado.estudio->copias().ultima_falha())
      r["falha"] = json_ordenado{{"motivo", f->motivo}, {"quando", f->quando}, {"erro", f->erro}};
  return Resposta::sucesso_escrito(json_texto(r));
}

Resposta cmd_copias_fazer(Contexto& c) {
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  auto banco = banco_da_janela(c.estado, *tipo);
  if (!banco) return Resposta::falha(banco.erro());
  auto g = (*banco)->travar();
  if (!g) return Resposta::falha(g.erro());
  auto f = criar_copia(es_do_estado(c.estado), g->conexao(), c.estado.pasta_dados, MotivoCopia::manual);
  if (!f) return Resposta::falha(f.erro());
  copia_feita(c.estado);
  return Resposta::sucesso_escrito(texto_compacto(*f));
}

Resposta cmd_copias_restaurar(Contexto& c) {
  const std::string arquivo = arg_texto(c.req, "arquivo");
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  if (*tipo != TipoJanela::nova) return Resposta::falha(std::string(kRestaurarSoNaNova));
  Resultado<Ficha> r = falha(std::string());
  if (auto banco = banco_da_janela(c.estado, TipoJanela::nova); !banco)
    r = falha(banco.erro());
  else
    r = restaurar_copia(es_do_estado(c.estado), **banco, c.estado.pasta_dados, arquivo);
  std::fprintf(stderr, "[cópias] restaurar %s: %s\n", arquivo.c_str(),
               r ? ("ok (estado anterior em " + r->arquivo + ")").c_str() : r.erro().c_str());
  if (!r) return Resposta::falha(r.erro());
  copia_feita(c.estado);
  // The restored documents may name the studio otherwise.
  if (auto banco = banco_da_janela(c.estado, TipoJanela::nova); banco)
    if (auto g = (*banco)->travar(); g) acompanhar_nome(es_do_estado(c.estado), g->conexao(), c.estado.pasta_base, c.estado.pasta_dados);
  return Resposta::sucesso_escrito(texto_compacto(*r));
}

Resposta cmd_copias_recuperar_estudio(Contexto& c) {
  const std::string id = arg_texto(c.req, "id");
  const std::string arquivo = arg_texto(c.req, "arquivo");
  // Only the welcome page shown after this run's failed opening, and only for that studio.
  auto pasta = pasta_do_estudio(c.estado.pasta_base, id);
  if (c.req.rotulo != "nova" || c.estado.banco || c.estado.estudio || !c.estado.estudio_nao_aberto || !pasta ||
      std::filesystem::path(*pasta).filename() != *c.estado.estudio_nao_aberto)
    return Resposta::falha(std::string(kRecuperarSoNaFalha));
  // Another studio's file, or log, is not damaged: it is kept under a name that says whose it is.
  const ArquivoNoLugar no_lugar = tipo_da_falha(c.estado.erro_banco.value_or("")) == "outroEstudio"
                                      ? ArquivoNoLugar::de_outro_estudio
                                      : ArquivoNoLugar::danificado;
  auto r = recuperar_estudio(es_do_estado(c.estado), *pasta, arquivo, c.estado.servicos.ambiente().relogio().agora(), no_lugar);
  if (!r) {
    std::fprintf(stderr, "[cópias] restaurar o estúdio que não abriu com %s: %s\n", arquivo.c_str(), r.erro().c_str());
    return Resposta::falha(r.erro());
  }
  std::fprintf(stderr, "[cópias] estúdio restaurado com %s; %s guardado como %s; reiniciando\n", r->copia.arquivo.c_str(),
               no_lugar == ArquivoNoLugar::de_outro_estudio ? "arquivo do outro estúdio" : "arquivo danificado",
               r->guardado.empty() ? "(nenhum)" : r->guardado.c_str());
  // The studio opens as at every start.
  c.app.reiniciar();  // does not return in the program
  return Resposta::sucesso_escrito(texto_compacto(r->copia));
}

}  // namespace zelt
