// Tests of the Google side: the local Google, a test browser, a memory keyring and a clock the test
// moves, with the program's Google access wired to them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "apoio/pasta_temp.hpp"
#include "conta/cofre.hpp"
#include "fakes/google_local.hpp"
#include "fakes/navegador_de_teste.hpp"
#include "nuvem/autorizacao.hpp"
#include "nuvem/cliente_google.hpp"
#include "plataforma/chaveiro.hpp"

namespace zelt::teste {

// Short limits, so that a stalled reply fails within the test.
inline OpcoesHttpGoogle http_de_teste() {
  OpcoesHttpGoogle h;
  h.conectar_ms = 2000;
  h.total_ms = 5000;
  h.pedido_ms = 5000;
  h.pedaco_ms = 10000;
  h.curto_ms = 2000;
  h.lento_s = 2;
  return h;
}

struct ComGoogle : testing::Test {
  GoogleLocal google;
  NavegadorDeTeste navegador;
  PastaTemp base;
  ChaveiroMemoria chaveiro;
  Cofre cofre{chaveiro};
  std::atomic<std::uint64_t> relogio{1'800'000'000};

  AcessoGoogle acesso() {
    AcessoGoogle a;
    a.enderecos = google.enderecos();
    a.http = http_de_teste();
    a.cofre = &cofre;
    a.relogio = [this] { return relogio.load(); };
    a.abrir_navegador = navegador.abridor();
    return a;
  }

  // google-oauth.json naming the local Google's client (full Drive scope with `completo`), loaded.
  ConfigOAuth config(bool completo = false) {
    escrever_arquivo(base / "google-oauth.json", google.google_oauth_json(completo));
    auto c = carregar_cliente_oauth(base.str(), acesso());
    EXPECT_TRUE(c) << (c ? "" : c.erro());
    return c ? *c : ConfigOAuth{};
  }

  // An account authorised through the whole browser flow, as a client of `conta_id`.
  std::unique_ptr<ClienteGoogle> conectar(bool completo = false, const std::string& conta_id = "google-teste") {
    ConfigOAuth c = config(completo);
    auto r = autorizar_no_navegador(c, "consent select_account", {}, navegador.abridor(), acesso());
    if (!r) {
      ADD_FAILURE() << r.erro();
      return nullptr;
    }
    (void)navegador.visitas();
    return std::make_unique<ClienteGoogle>(c, conta_id, std::move(r->cliente_http), r->tokens, acesso());
  }
};

}  // namespace zelt::teste
