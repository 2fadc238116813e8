// Tests of the Google side: the local Google, a test browser, a memory keyring and a clock the test
// moves, with the program's Google access wired to them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apoio/pasta_temp.hpp"
#include "conta/chaveiro_com_cache.hpp"
#include "fakes/google_local.hpp"
#include "fakes/navegador_de_teste.hpp"
#include "nuvem/autorizacao.hpp"
#include "nuvem/cliente_google.hpp"
#include "nuvem/contas.hpp"
#include "nuvem/motor.hpp"
#include "apoio/chaveiro_memoria.hpp"
#include "apoio/relogio_de_teste.hpp"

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
  CamadaHttp camada;
  GoogleLocal google;
  NavegadorDeTeste navegador;
  PastaTemp base;
  ChaveiroMemoria chaveiro;
  ChaveiroComCache chaveiro_com_cache{chaveiro};
  std::atomic<std::uint64_t> relogio{1'800'000'000};
  RelogioDeTeste relogio_google;  // reads `relogio` (Unix seconds)

  AcessoGoogle acesso() {
    AcessoGoogle a;
    a.enderecos = google.enderecos();
    a.camada = &camada;
    a.http = http_de_teste();
    a.chaveiro = &chaveiro_com_cache;
    relogio_google.parede = [this] { return Instante(std::chrono::seconds(relogio.load())); };
    a.relogio = &relogio_google;
    a.es = es_do_sistema().get();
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

inline std::string bytes_aleatorios(std::size_t n, unsigned semente = 7) {
  std::mt19937 g(semente);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g() & 0xff);
  return s;
}

// Waits for a condition, looking every 5 ms; false after `limite`.
inline bool esperar_que(const std::function<bool()>& condicao,
                        std::chrono::milliseconds limite = std::chrono::seconds(20)) {
  auto fim = std::chrono::steady_clock::now() + limite;
  while (!condicao()) {
    if (std::chrono::steady_clock::now() > fim) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Counts "nuvem-mudou".
struct EventosContados : EventosDaNuvem {
  std::atomic<int> vezes{0};
  void mudou() override { ++vezes; }
};

// The transfer engine of a studio folder against the local Google, with an authorised account
// "google-teste" in the memory keyring, a wall clock and a steady clock the test moves (the engine's
// timed sleeps move the steady one), and a drive list the test sets.
struct ComMotor : ComGoogle {
  PastaTemp dados;
  const std::string conta = "google-teste";
  std::atomic<std::int64_t> parede_s{1'800'000'000};  // the engine's wall clock, Unix seconds
  std::atomic<std::int64_t> monotonico_ns{1'000'000'000};
  RelogioDeTeste relogio_do_motor;  // reads the two counters above
  std::atomic<std::int64_t> dormido_ns{0};
  std::shared_ptr<EventosContados> eventos = std::make_shared<EventosContados>();
  std::mutex mu_unidades;
  std::vector<RaizDeUnidade> unidades;

  static OpcoesDoMotor opcoes_de_teste() {
    OpcoesDoMotor o;
    o.ocioso = std::chrono::milliseconds(20);
    o.pausado = std::chrono::milliseconds(20);
    o.pedaco_sem_limite = std::size_t{1} << 20;
    o.pedaco_com_limite = std::size_t{256} << 10;
    return o;
  }

  void definir_unidades(std::vector<RaizDeUnidade> us) {
    std::lock_guard lk(mu_unidades);
    unidades = std::move(us);
  }

  AmbienteDoMotor ambiente(OpcoesDoMotor op = opcoes_de_teste()) {
    AmbienteDoMotor a;
    a.google = acesso();
    a.pasta_base = base.str();
    a.es = es_do_sistema();
    a.eventos = eventos;
    a.unidades = [this] {
      std::lock_guard lk(mu_unidades);
      return unidades;
    };
    relogio_do_motor.parede = [this] { return Instante(std::chrono::seconds(parede_s.load())); };
    relogio_do_motor.monotonico = [this] {
      return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(monotonico_ns.load()));
    };
    a.relogio = &relogio_do_motor;
    a.dormir = [this](std::chrono::nanoseconds d) {
      monotonico_ns += d.count();
      dormido_ns += d.count();
    };
    a.opcoes = op;
    return a;
  }

  std::shared_ptr<MotorNuvem> abrir_motor(OpcoesDoMotor op = opcoes_de_teste()) {
    auto m = MotorNuvem::abrir(dados.str(), ambiente(op));
    EXPECT_TRUE(m) << (m ? "" : m.erro());
    return m ? *m : nullptr;
  }

  // Authorises the account in the browser, keeps its tokens in the keyring and registers it.
  void conectar_conta(MotorNuvem& motor) {
    auto cliente = conectar(false, conta);
    ASSERT_TRUE(cliente);
    ASSERT_TRUE(chaveiro_com_cache.gravar(kServicoNuvem, conta, tokens_para_json(cliente->tokens())));
    ASSERT_TRUE(registrar_conta_nuvem(motor.fila(), conta, "google_drive", "ana.souza@exemplo.com", "Ana Souza",
                                      motor.agora()));
  }

  // One file queued for upload into Drive folder `raiz` (group of its own); the transfer id.
  std::int64_t enfileirar_envio(MotorNuvem& motor, const std::string& local, const std::string& rel,
                                const std::string& raiz = "root", const std::string& sha_esperado = "") {
    NovaTransferencia n;
    n.tipo = "envio";
    n.local = local;
    n.rel = rel;
    n.nome = std::filesystem::path(rel).filename().string();
    struct stat st {};
    EXPECT_EQ(::stat(local.c_str(), &st), 0) << local;
    n.bytes = st.st_size;
    n.sha_esperado = sha_esperado;
    GrupoFila g;
    g.tipo = "envio";
    g.titulo = "Enviar " + n.nome;
    g.conta = conta;
    g.remoto_raiz = raiz;
    auto id = enfileirar(motor.fila(), g, {n}, motor.agora());
    EXPECT_TRUE(id) << (id ? "" : id.erro());
    return ultimo_id(motor);
  }

  static std::int64_t ultimo_id(MotorNuvem& motor) {
    auto r = motor.fila().com_conexao([](sqlite::Conexao& c) -> Resultado<std::int64_t> {
      auto q = c.preparar("SELECT max(id) FROM transferencias");
      if (!q) return falha(q.erro());
      auto l = q->passo();
      if (!l) return falha(l.erro());
      return q->inteiro(0);
    });
    return r ? *r : 0;
  }

  static std::optional<Transferencia> ler(MotorNuvem& motor, std::int64_t id) {
    auto r = motor.fila().com_conexao([&](sqlite::Conexao& c) -> Resultado<std::optional<Transferencia>> {
      auto q = c.preparar("SELECT " + std::string(kColunasTransferencia) + " FROM transferencias WHERE id=?1");
      if (!q) return falha(q.erro());
      q->ligar(1, id);
      auto l = q->passo();
      if (!l) return falha(l.erro());
      if (!*l) return std::optional<Transferencia>();
      return std::optional<Transferencia>(ler_transferencia(*q));
    });
    return r ? *r : std::nullopt;
  }

  // Waits until the transfer leaves 'na_fila'/'ativa' and no worker holds it; its row then. A worker
  // takes the transfer into the registry before its first write after the claim and lets it go after
  // its last: a row past 'ativa', then the registry without it, then the row read again holds every
  // write of that run (the registry looked at first could be from before the run began).
  Transferencia esperar_fim(MotorNuvem& motor, std::int64_t id, std::chrono::milliseconds limite = std::chrono::seconds(30)) {
    std::optional<Transferencia> t;
    auto passou = [&] { return t && t->estado != "na_fila" && t->estado != "ativa"; };
    bool ok = esperar_que(
        [&] {
          t = ler(motor, id);
          if (!passou()) return false;
          for (auto& [i, v] : motor.ativas().listar())
            if (i == id) return false;
          t = ler(motor, id);
          return passou();
        },
        limite);
    EXPECT_TRUE(ok) << "a transferência " << id << " não terminou: " << (t ? t->estado + " " + t->erro : "sem linha");
    return t.value_or(Transferencia{});
  }
};

}  // namespace zelt::teste
