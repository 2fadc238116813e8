#include "nuvem/trabalhadores.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "nuvem/contas.hpp"
#include "nuvem/download.hpp"
#include "nuvem/envio.hpp"
#include "nuvem/md5.hpp"

namespace zelt {

namespace {

constexpr std::int64_t kEsperaDoDisco = 10;       // seconds between looks for a missing drive
constexpr std::int64_t kEsperaDaSoma = 3;         // seconds before Google is asked again for a checksum
constexpr std::int64_t kEsperaAposFalha = 15;     // … after the question itself failed
constexpr std::int64_t kConsultasDaSoma = 40;     // polls without a checksum before giving up

void registrar_se_falhou(const Status& s, const char* o_que) {
  if (!s) std::fprintf(stderr, "[nuvem] %s não foi gravado: %s\n", o_que, s.erro().c_str());
}

std::string nome_da_unidade(const RaizDeUnidade& u) {
  if (!u.nome.empty()) return u.nome;
  return std::filesystem::path(u.montagem).filename().string();
}

void escrever_desfecho(MotorNuvem& motor, ProvedoresDoTrabalhador& provedores, const Transferencia& t,
                       const Desfecho& d, VinculoDaConta* vinculo) {
  FilaNuvem& fila = motor.fila();
  switch (d.tipo) {
    case Desfecho::Tipo::concluida:
      registrar_se_falhou(zerar_tentativas(fila, t.id), "o fim da transferência");
      break;
    case Desfecho::Tipo::pausada:
      // The upload address (or the download's temporary file) stays: the transfer resumes from there.
      registrar_se_falhou(zerar_tentativas(fila, t.id), "a pausa");
      registrar_se_falhou(gravar_estado(fila, t.id, "pausada", "", motor.agora()), "a pausa");
      break;
    case Desfecho::Tipo::cancelada:
      registrar_se_falhou(zerar_tentativas(fila, t.id), "o cancelamento");
      registrar_se_falhou(gravar_sessao_envio(fila, t.id, "", t.remoto_pai), "o cancelamento");
      registrar_se_falhou(gravar_estado(fila, t.id, "cancelada", "", motor.agora()), "o cancelamento");
      break;
    case Desfecho::Tipo::interrompida:
      break;
    case Desfecho::Tipo::falha:
      if (d.erro.tipo != ErroNuvem::Tipo::autorizacao || vinculo == nullptr) {
        if (d.erro.tipo == ErroNuvem::Tipo::autorizacao) provedores.esquecer(t.conta);
        registrar_falha(motor, t, d.erro);
        break;
      }
      provedores.esquecer(t.conta);
      // Refused tokens mark the account only while they are still the account's: the check and the
      // writes hold the lease, so a reconnection (which ends it first) comes either after them, and
      // wins, or before, and then the transfer is simply queued again for the new tokens. A
      // disconnected account keeps its transfer waiting for it.
      if (!vinculo->gravar_se_vigente([&] { registrar_falha(motor, t, d.erro); })) {
        auto k = ler_conta_nuvem(fila, t.conta);
        if (k && *k && (*k)->estado == "desconectada")
          registrar_falha(motor, t, d.erro);
        else
          registrar_se_falhou(reagendar(fila, t.id, "na_fila", "", 0, t.tentativas, motor.agora()), "a falha");
      }
      break;
  }
}

// A claimed transfer from its registration to its unregistration.
void trabalhar(MotorNuvem& motor, ProvedoresDoTrabalhador& provedores, const Transferencia& t) {
  motor.ativas().marcar(t.id, 0.0);
  motor.avisar();
  Desfecho d;
  std::shared_ptr<VinculoDaConta> vinculo;  // the lease the run's client was opened under
  try {
    // The drives mounted now are remembered, so that one unplugged during the run is known as a drive.
    motor.lembrar_unidades();
    auto p = provedores.obter(motor, t.conta);
    if (p) vinculo = provedores.vinculo(t.conta);
    d = p ? executar_transferencia(motor, t, **p) : Desfecho::falha(p.erro());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[nuvem] a transferência %lld parou com um erro interno: %s\n", static_cast<long long>(t.id),
                 e.what());
    d = Desfecho::falha(ErroNuvem::definitivo(std::string("Erro interno: ") + e.what()));
  }
  // A request that was accepted while the run was ending still counts: a failed run the user asked to
  // pause or cancel ends paused or cancelled instead of being retried.
  if (auto tardio = motor.ativas().encerrar_pedidos(t.id); tardio && d.tipo == Desfecho::Tipo::falha) {
    if (*tardio == "cancelar") d = Desfecho::cancelada();
    else if (*tardio == "pausar") d = Desfecho::pausada();
  }
  escrever_desfecho(motor, provedores, t, d, vinculo.get());
  motor.ativas().marcar(t.id, std::nullopt);
  motor.avisar();
}

}  // namespace

bool montagem_contem(const std::string& montagem, const std::string& caminho) {
  std::string m = montagem;
  while (m.size() > 1 && m.back() == '/') m.pop_back();
  if (m.empty() || m == "/") return false;
  return caminho == m || (caminho.size() > m.size() && caminho.starts_with(m) && caminho[m.size()] == '/');
}

std::int64_t espera_da_tentativa(ErroNuvem::Tipo tipo, std::int64_t tentativa) {
  if (tipo == ErroNuvem::Tipo::disco) return kEsperaDoDisco;
  std::int64_t n = std::clamp<std::int64_t>(tentativa, 1, 8);
  std::int64_t espera = std::int64_t{5} << (n - 1);
  return std::min<std::int64_t>(espera, teto_da_espera(tipo));
}

std::int64_t teto_da_espera(ErroNuvem::Tipo tipo) { return tipo == ErroNuvem::Tipo::conexao ? 60 : 300; }

std::int64_t espera_depois_de(const ErroNuvem& e, std::int64_t tentativa) {
  const std::int64_t pedida = std::clamp<std::int64_t>(e.espera_s, 0, teto_da_espera(e.tipo));
  return std::max(espera_da_tentativa(e.tipo, tentativa), pedida);
}

void registrar_falha(MotorNuvem& motor, const Transferencia& t, const ErroNuvem& e) {
  FilaNuvem& fila = motor.fila();
  const Instante agora = motor.agora();
  const std::int64_t n = t.tentativas + 1;
  const std::int64_t segundos = segundos_unix(agora);
  switch (e.tipo) {
    case ErroNuvem::Tipo::conexao:
      registrar_se_falhou(reagendar(fila, t.id, "aguardando_conexao", e.texto,
                                    segundos + espera_depois_de(e, n), n, agora),
                          "a falha");
      break;
    case ErroNuvem::Tipo::temporario:
      registrar_se_falhou(reagendar(fila, t.id, "na_fila", e.texto, segundos + espera_depois_de(e, n), n, agora),
                          "a falha");
      break;
    case ErroNuvem::Tipo::disco:
      registrar_se_falhou(reagendar(fila, t.id, "aguardando_disco", texto_erro_nuvem(e), segundos + kEsperaDoDisco,
                                    t.tentativas, agora),
                          "a falha");
      break;
    case ErroNuvem::Tipo::definitivo:
      registrar_se_falhou(gravar_estado(fila, t.id, "erro", e.texto, agora), "a falha");
      break;
    case ErroNuvem::Tipo::autorizacao: {
      // The account's state first: whoever sees the transfer waiting for a sign-in finds the account
      // saying so too. A disconnection that happened during the run owns the account's state.
      auto conta = ler_conta_nuvem(fila, t.conta);
      if (!(conta && *conta && (*conta)->estado == "desconectada"))
        registrar_se_falhou(definir_estado_conta(fila, t.conta, "requer_autenticacao", agora), "o estado da conta");
      registrar_se_falhou(gravar_estado(fila, t.id, "requer_autenticacao", e.texto, agora), "a falha");
      break;
    }
  }
}

ErroNuvem classificar_erro_local(const std::string& caminho, const ErroEs& erro, const std::string& mensagem,
                                 const std::vector<RaizDeUnidade>& atuais, const std::vector<RaizDeUnidade>& conhecidas,
                                 Es& es, const std::function<void()>& dormir) {
  const std::string p = std::filesystem::path(caminho).lexically_normal().string();
  const RaizDeUnidade* unidade = nullptr;
  bool montada = false;
  auto considerar = [&](const std::vector<RaizDeUnidade>& us, bool agora) {
    for (const RaizDeUnidade& u : us) {
      if (!montagem_contem(u.montagem, p)) continue;
      if (unidade == nullptr || u.montagem.size() > unidade->montagem.size()) {
        unidade = &u;
        montada = agora;
      } else if (u.montagem == unidade->montagem && agora) {
        montada = true;
      }
    }
  };
  considerar(atuais, true);
  considerar(conhecidas, false);
  if (unidade == nullptr) return ErroNuvem::definitivo(mensagem);
  // A drive seen before that is mounted now under the same mount point counts as mounted.
  for (const RaizDeUnidade& u : atuais)
    if (u.montagem == unidade->montagem) montada = true;
  const std::string volume = nome_da_unidade(*unidade);
  if (erro.numero == EIO || erro.numero == ENXIO || erro.numero == ENODEV) {
    if (dormir) dormir();
    return ErroNuvem::disco(volume);
  }
  if (!montada || !eh_pasta(es, unidade->montagem)) return ErroNuvem::disco(volume);
  return ErroNuvem::definitivo(mensagem);
}

ErroNuvem classificar_erro_local(MotorNuvem& motor, const std::string& caminho, const ErroEs& erro,
                                 const std::string& mensagem) {
  auto atuais = motor.unidades_atuais();
  auto conhecidas = motor.unidades_conhecidas();
  return classificar_erro_local(caminho, erro, mensagem, atuais, conhecidas, motor.es(),
                                [&] { motor.dormir(motor.opcoes().espera_de_disco); });
}

ResultadoNuvem<std::shared_ptr<ProvedorNuvem>> ProvedoresDoTrabalhador::obter(MotorNuvem& motor,
                                                                           const std::string& conta) {
  if (auto it = cache_.find(conta); it != cache_.end()) {
    if (it->second.vinculo->vigente()) return it->second.provedor;
    cache_.erase(it);
  }
  auto vinculo = motor.vinculos().atual(conta);
  auto p = motor.abrir_provedor(conta);
  if (!p) return p;
  cache_[conta] = {*p, vinculo};
  return p;
}

bool conferir_somas(MotorNuvem& motor, ProvedoresDoTrabalhador& provedores) {
  FilaNuvem& fila = motor.fila();
  auto linhas = conferencias_pendentes(fila, motor.agora_unix());
  if (!linhas) return false;
  bool final = false;
  for (const Transferencia& t : *linhas) {
    if (motor.parando()) break;
    const Instante agora = motor.agora();
    const std::int64_t s = segundos_unix(agora);
    // Every text also says what the upload left on the Drive.
    auto gravar = [&](const char* estado, const char* verificacao, const std::string& sha, const std::string& erro,
                      std::int64_t proxima, std::int64_t tentativas) {
      registrar_se_falhou(gravar_conferencia(fila, t.id, estado, verificacao, sha, com_copias_deixadas(erro, t), proxima,
                                             tentativas, agora),
                          "a conferência");
    };
    auto adiar = [&](const ErroNuvem& e) {
      // Retrying helps a network or service failure, or a reconnected account; a definitive failure
      // counts as a poll, so that the row ends once the polls run out.
      if (e.tipo != ErroNuvem::Tipo::definitivo) return gravar("concluida", "conferindo", "", "", s + kEsperaAposFalha, t.tentativas);
      if (t.tentativas < kConsultasDaSoma)
        return gravar("concluida", "conferindo", "", "", s + kEsperaAposFalha, t.tentativas + 1);
      gravar("concluida", "sem_verificacao", "", "", 0, 0);
      final = true;
    };
    auto p = provedores.obter(motor, t.conta);
    if (!p) {
      adiar(p.erro());
      continue;
    }
    auto item = (*p)->consultar_item(t.remoto_id);
    if (!item) {
      if (item.erro().tipo == ErroNuvem::Tipo::autorizacao) provedores.esquecer(t.conta);
      adiar(item.erro());
      continue;
    }
    if (item->sha256) {
      if (*item->sha256 != t.sha_local) gravar("erro", "divergente", *item->sha256, kTextoShaDiferente, 0, 0);
      else gravar("concluida", "verificado", *item->sha256, "", 0, 0);
      final = true;
      continue;
    }
    // No SHA-256 yet, but an MD5: compared with the file's, read again now. A file that cannot be read
    // waits for Google's SHA-256 like one without any checksum.
    if (item->md5) {
      if (auto m = md5_do_arquivo(motor.es(), t.local)) {
        const bool igual = *m == *item->md5;
        registrar_se_falhou(finalizar_transferencia(fila, t.id,
                                                    {igual ? "concluida" : "erro", igual ? "verificado" : "divergente",
                                                     t.sha_local, "", *item->md5, "",
                                                     com_copias_deixadas(igual ? "" : kTextoMd5Diferente, t)},
                                                    agora),
                            "a conferência");
        gravar(igual ? "concluida" : "erro", igual ? "verificado" : "divergente", "", igual ? "" : kTextoMd5Diferente, 0,
               0);
        final = true;
        continue;
      }
    }
    if (t.tentativas < kConsultasDaSoma) {
      gravar("concluida", "conferindo", "", "", s + kEsperaDaSoma, t.tentativas + 1);
    } else {
      gravar("concluida", "sem_verificacao", "", "", 0, 0);
      final = true;
    }
  }
  return final;
}

std::optional<Desfecho> desfecho_pedido(MotorNuvem& motor, std::int64_t id) {
  if (motor.parando()) return Desfecho::interrompida();
  auto pedido = motor.ativas().retirar_pedido(id);
  if (pedido == "cancelar") return Desfecho::cancelada();
  if (pedido == "pausar") return Desfecho::pausada();
  return std::nullopt;
}

Desfecho executar_transferencia(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor) {
  if (t.tipo == "envio") return executar_envio(motor, t, provedor);
  return executar_download(motor, t, provedor);
}

void laco_transferencias(MotorNuvem& motor, int indice) {
  ProvedoresDoTrabalhador provedores;
  const OpcoesDoMotor& op = motor.opcoes();
  while (!motor.parando()) {
    try {
      if (ler_pausa_geral(motor.fila())) {
        motor.esperar(op.pausado);
        continue;
      }
      if (indice == 0 && conferir_somas(motor, provedores)) motor.avisar();
      auto t = reivindicar_transferencia(motor.fila(), motor.agora_unix());
      if (!t) {
        motor.esperar(op.ocioso);
        continue;
      }
      trabalhar(motor, provedores, *t);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[nuvem] nuvem-%d: erro interno: %s\n", indice, e.what());
      motor.esperar(op.ocioso);
    }
  }
}

}  // namespace zelt
