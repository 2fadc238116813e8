// The cloud commands of the Drive accounts: the engine's status, connecting, disconnecting and
// refreshing an account, and giving the program a Google client file.
#include "comandos/argumentos.hpp"
#include "comandos/nuvem.hpp"
#include "comandos/nuvem_json.hpp"
#include "comandos/nuvem_quadro.hpp"
#include "conta/texto.hpp"
#include "nuvem/conexao.hpp"
#include "nuvem/config_oauth.hpp"
#include "plataforma/navegador.hpp"

namespace zelt {

// The status, with the full path of the data folder where the client file goes.
Resposta cmd_nuvem_estado(Contexto& c) {
  return na_nuvem(c, [](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto e = estado_da_nuvem(*q.motor);
    if (!e) return falha(e.erro());
    json_ordenado j = para_json(*e);
    j["pasta_dados"] = utf8_com_substituicao(q.motor->pasta_base());
    return j;
  });
}

// The client file chosen in the native panel, checked and copied into the data folder: true when it
// was, false when the panel was closed without a choice. The next use of the client reads it.
Resposta cmd_nuvem_cliente_instalar(Contexto& c) {
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    PedidoDeEscolha p;
    p.titulo = "Escolha o arquivo google-oauth.json";
    p.filtro = "Cliente OAuth do Google (JSON)";
    p.padroes = {"*.json", "*.JSON"};
    p.janela = c.req.rotulo;
    auto escolhidos = c.app.escolher_caminhos(p);
    if (!escolhidos) return falha(escolhidos.erro());
    if (escolhidos->empty()) return json_ordenado(false);
    if (auto r = instalar_cliente_oauth(escolhidos->front(), q.motor->pasta_base(), q.motor->es()); !r) return falha(r.erro());
    return json_ordenado(true);
  });
}

// The data folder opened in the file manager.
Resposta cmd_nuvem_pasta_abrir(Contexto& c) {
  return na_nuvem(c, [](QuadroNuvem& q) -> Status {
    if (auto e = abrir_pasta(q.motor->pasta_base())) return falha(*e);
    return {};
  });
}

Resposta cmd_nuvem_conectar(Contexto& c) {
  return na_nuvem(c, [](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto d = conectar_conta(*q.motor);
    if (!d) return falha(d.erro());
    return para_json(*d);
  });
}

Resposta cmd_nuvem_desconectar(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  return na_nuvem(c, [&](QuadroNuvem& q) { return desconectar_conta(*q.motor, conta); });
}

Resposta cmd_nuvem_conta(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto d = atualizar_conta(*q.motor, conta);
    if (!d) return falha(d.erro());
    return para_json(*d);
  });
}

}  // namespace zelt
