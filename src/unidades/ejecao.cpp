/*
 * Decides whether a drive may be ejected and, once confirmed, unmounts and ejects its whole disk.
 * decidir_ejecao checks, in order, that the drive is listed and connected, and that it and every
 * other connected volume of its disk can be ejected, are not in use and have no pending backup. It
 * then asks for confirmation with warnings before calling the system. ejetar_volume marks all
 * those volumes busy and drives the Ejetor through finding the whole disk, unmounting and
 * ejecting. It waits for the volume to leave the drive listing and records what was ejected in the
 * environment's memory.
 */
#include "unidades/ejecao.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "unidades/operacoes.hpp"

namespace zelt {

namespace {

std::string nome_de(const Unidade& u) { return u.nome_volume.empty() ? NOME_SEM_NOME : u.nome_volume; }

RespostaEjecao resposta(const std::string& resultado, const std::string& id) {
  RespostaEjecao r;
  r.resultado = resultado;
  r.unidade_id = id;
  return r;
}

RespostaEjecao resposta(const std::string& resultado, const std::string& id, const std::string& nome) {
  RespostaEjecao r = resposta(resultado, id);
  r.nome = nome;
  return r;
}

std::string segundos(const char* antes) {
  // Builds the timeout text; for example, with a limit of 10 it would read "o sistema não
  // respondeu em 10 s".
  return std::string(antes) + std::to_string(SEGUNDOS_LIMITE_EJETOR) + " s";
}

// The answer to a request before the eject step (finding the disk, unmounting it).
std::optional<ResultadoEjecao> antes_de_ejetar(const RespostaDoSistema& r) {
  using T = RespostaDoSistema::Tipo;
  using E = ResultadoEjecao::Tipo;
  switch (r.tipo) {
    // No result means the step succeeded and the caller moves on to the next system step.
    case T::feito: return std::nullopt;
    case T::sem_resposta: return ResultadoEjecao{E::Falhou, segundos("o sistema não respondeu em ")};
    case T::ocupado: return ResultadoEjecao{E::Ocupada, r.detalhe};
    case T::nao_encontrado: return ResultadoEjecao{E::NaoEncontrada, {}};
    case T::recusado: return ResultadoEjecao{E::Falhou, r.detalhe};
  }
  // Reached only for a value outside the listed kinds, which is treated as a failure.
  return ResultadoEjecao{E::Falhou, r.detalhe};
}

ResultadoEjecao parte_do_sistema(const std::string& dispositivo, Ejetor& ejetor) {
  using E = ResultadoEjecao::Tipo;
  // An empty device name, or one holding a NUL, is reported as not found without calling the
  // system.
  if (dispositivo.empty() || dispositivo.find('\0') != std::string::npos) return {E::NaoEncontrada, {}};
  DiscoInteiro disco;
  // The order is required: the disk is found first, then every volume is unmounted, and only then
  // is the disk ejected. A failure in either of the first two steps stops before the next.
  if (auto r = antes_de_ejetar(ejetor.disco_inteiro(dispositivo, disco))) return *r;
  if (auto r = antes_de_ejetar(ejetor.desmontar(disco))) return *r;
  RespostaDoSistema r = ejetor.ejetar(disco);
  switch (r.tipo) {
    case RespostaDoSistema::Tipo::feito: return {E::Ejetada, {}};
    // The unmount has already succeeded here, so a failed or silent eject still reports the
    // volumes as unmounted, with the reason attached.
    case RespostaDoSistema::Tipo::sem_resposta: return {E::Desmontada, segundos("a ejeção não respondeu em ")};
    default: return {E::Desmontada, r.detalhe};
  }
}

bool listada(const ListaUnidades& l, const std::string& id) {
  return std::any_of(l.unidades.begin(), l.unidades.end(), [&](const Unidade& u) { return u.id == id; });
}

// The other connected volumes of the drive's disk, in list order. When the disk cannot be found now
// there are none: the ejection itself will say what became of the disk.
std::vector<Unidade> outras_do_disco(const Unidade& u, const ListaUnidades& lista, Ejetor& ejetor) {
  std::vector<Unidade> r;
  if (u.dispositivo.find('\0') != std::string::npos) return r;
  DiscoInteiro disco;
  // disco_inteiro fills the disk's device list. Any answer other than feito leaves the drive alone
  // on its disk.
  if (ejetor.disco_inteiro(u.dispositivo, disco).tipo != RespostaDoSistema::Tipo::feito) return r;
  for (const auto& v : lista.unidades) {
    if (!v.conectada || v.id == u.id || v.dispositivo.empty()) continue;
    // A volume belongs to the disk when its device is one of the disk's devices. The drive itself,
    // disconnected entries and entries without a device are skipped.
    if (std::find(disco.dispositivos.begin(), disco.dispositivos.end(), v.dispositivo) != disco.dispositivos.end())
      r.push_back(v);
  }
  return r;
}

// The descriptions of what the program is doing on the drive: its busy-drive entries, or else what
// the running job does there.
std::vector<std::string> operacoes_em(const std::string& id, const PedidoEjecao& p, const OperacoesEmUnidades& operacoes) {
  std::vector<std::string> r;
  for (const auto& o : operacoes.da_unidade(id)) r.push_back(o.descricao);
  // The running job's own uses are consulted only when no busy-drive entry exists for the drive.
  if (r.empty())
    if (auto it = p.usos_do_trabalho.find(id); it != p.usos_do_trabalho.end()) r = it->second;
  return r;
}

std::string citado(const std::string& s) {
  std::string r = "\"";
  // Quotes and backslashes are escaped, and newline, CR and tab become their escape letters, so
  // the result stays on one log line. Example: a"b becomes "a\"b".
  for (char c : s) {
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default: r += c;
    }
  }
  return r + "\"";
}

}  // namespace

std::string forma_de_depuracao(const ResultadoEjecao& r) {
  // The initial name covers a kind outside the switch. Ejetada and NaoEncontrada carry no detail,
  // so they print bare.
  const char* nome = "Ejetada";
  switch (r.tipo) {
    case ResultadoEjecao::Tipo::Ejetada: return "Ejetada";
    case ResultadoEjecao::Tipo::NaoEncontrada: return "NaoEncontrada";
    case ResultadoEjecao::Tipo::Desmontada: nome = "Desmontada"; break;
    case ResultadoEjecao::Tipo::Ocupada: nome = "Ocupada"; break;
    case ResultadoEjecao::Tipo::Falhou: nome = "Falhou"; break;
  }
  return std::string(nome) + " { detalhe: " + citado(r.detalhe) + " }";
}

AmbienteEjecao completar(AmbienteEjecao a) {
  // Only the ejector is filled in; the other parts of the environment are used as given.
  if (!a.ejetor) a.ejetor = ejetor_do_sistema();
  return a;
}

bool aguardar_saida_do_volume(const std::string& id, const AmbienteEjecao& amb) {
  // The deadline is on the monotonic clock, so a change of the system time neither shortens nor
  // lengthens the wait.
  auto prazo = amb.relogio->agora_monotonico() + LIMITE_SAIDA_DO_VOLUME;
  for (;;) {
    // A listing that failed does not show the volume gone.
    if (auto l = amb.listar(); l && !listada(*l, id)) return true;
    // The listing is tried at least once, even when the deadline has already passed. dormir's
    // answer is ignored, so only the deadline ends the wait.
    if (amb.relogio->agora_monotonico() >= prazo) return false;
    amb.relogio->dormir(PAUSA_SAIDA_DO_VOLUME);
  }
}

std::vector<std::string> avisos_da_ejecao(const std::vector<std::string>& ids_do_disco,
                                          const std::vector<DestinoBackup>& destinos,
                                          const std::optional<std::string>& pendente) {
  std::vector<std::string> r;
  // One warning is given for each chosen destination on any volume of the disk, not only on the
  // drive asked for.
  for (const auto& d : destinos)
    if (std::find(ids_do_disco.begin(), ids_do_disco.end(), d.unidade_id) != ids_do_disco.end())
      r.push_back("Este disco é destino do backup atual (" + d.caminho +
                  "). Depois de ejetar, esse destino fica indisponível até reconectar.");
  if (pendente)
    r.push_back("Trabalho pendente: " + *pendente +
                ". Ejetar agora deixa esse backup incompleto (poderá retomar ao reconectar).");
  return r;
}

RespostaEjecao ejetar_volume(const Unidade& u, const std::vector<Unidade>& outras, const AmbienteEjecao& amb) {
  std::string nome = nome_de(u);
  // Every volume of the disk is being unmounted: a second ejection of any of them is refused meanwhile.
  std::vector<GuardaOperacao> ocupadas;
  // Reserving room first means adding guards never reallocates, so no guard is moved while the
  // vector lives. The vector lives until this function returns.
  ocupadas.reserve(outras.size() + 1);
  ocupadas.emplace_back(*amb.operacoes, u.id, TipoOperacao::Ejecao, DESCRICAO_EJECAO);
  for (const auto& v : outras) ocupadas.emplace_back(*amb.operacoes, v.id, TipoOperacao::Ejecao, DESCRICAO_EJECAO);

  // Everything from here to the return runs with all the disk's volumes marked as being ejected.
  ResultadoEjecao r = parte_do_sistema(u.dispositivo, *amb.ejetor);
  std::fprintf(stderr, "[ejeção] %s (%s) %s: %s\n", nome.c_str(), u.id.c_str(), u.dispositivo.c_str(),
               forma_de_depuracao(r).c_str());

  switch (r.tipo) {
    case ResultadoEjecao::Tipo::Ejetada:
    case ResultadoEjecao::Tipo::Desmontada: {
      // The system reported success, but the volume must also disappear from the listing. If it is
      // still listed by the deadline, the answer is a failure that says it is still mounted.
      if (!aguardar_saida_do_volume(u.id, amb)) {
        RespostaEjecao j = resposta("falhou", u.id, nome);
        j.detalhe = TEXTO_CONTINUA_MONTADO;
        return j;
      }
      amb.memoria->lembrar_ejetada(u.id);
      // Other volumes are remembered as ejected only if a fresh listing no longer shows them. A
      // failed listing remembers none of them.
      if (!outras.empty()) {
        if (auto depois = amb.listar())
          for (const auto& v : outras)
            if (!listada(*depois, v.id)) amb.memoria->lembrar_ejetada(v.id);
      }
      if (r.tipo == ResultadoEjecao::Tipo::Ejetada) return resposta("ejetada", u.id, nome);
      RespostaEjecao j = resposta("desmontada", u.id, nome);
      j.detalhe = r.detalhe;
      return j;
    }
    case ResultadoEjecao::Tipo::Ocupada:
    case ResultadoEjecao::Tipo::Falhou: {
      RespostaEjecao j = resposta(r.tipo == ResultadoEjecao::Tipo::Ocupada ? "ocupada" : "falhou", u.id, nome);
      j.detalhe = r.detalhe;
      return j;
    }
    case ResultadoEjecao::Tipo::NaoEncontrada: break;
  }
  // A device that cannot be found means the drive is already gone, so the answer is "desconectada"
  // without a name.
  return resposta("desconectada", u.id);
}

RespostaEjecao decidir_ejecao(const PedidoEjecao& p, AmbienteEjecao amb) {
  amb = completar(std::move(amb));
  const Unidade* achada = nullptr;
  for (const auto& u : p.lista.unidades)
    if (u.id == p.id) {
      achada = &u;
      break;
    }
  // A missing id and a disconnected entry get the same answer.
  if (achada == nullptr || !achada->conectada) return resposta("desconectada", p.id);
  // The drive is copied so the checks below and the ejection work from one fixed record.
  const Unidade u = *achada;
  if (!u.pode_ejetar) {
    RespostaEjecao r = resposta("nao_compativel", p.id, nome_de(u));
    r.motivo = u.motivo_ejetar;
    return r;
  }

  // The drive first, then the other volumes of its disk; each refusal names the volume it is about.
  std::vector<Unidade> outras = outras_do_disco(u, p.lista, *amb.ejetor);
  // The drive comes first so its own refusals win. The pointers into outras stay valid because
  // that vector is not changed afterwards.
  std::vector<const Unidade*> do_disco{&u};
  for (const auto& v : outras) do_disco.push_back(&v);
  for (const Unidade* v : do_disco)
    if (!v->pode_ejetar) {
      RespostaEjecao r = resposta("nao_compativel", p.id, nome_de(*v));
      r.motivo = v->motivo_ejetar;
      return r;
    }
  // Use is checked only after compatibility, so an incompatible volume is reported before a busy
  // one.
  for (const Unidade* v : do_disco)
    if (auto ops = operacoes_em(v->id, p, *amb.operacoes); !ops.empty()) {
      RespostaEjecao r = resposta("em_uso", p.id, nome_de(*v));
      r.operacoes = std::move(ops);
      return r;
    }
  // backup_pendente may be empty, in which case no volume counts as having a pending backup.
  for (const Unidade* v : do_disco)
    if (auto texto = p.backup_pendente ? p.backup_pendente(v->id) : std::nullopt) {
      RespostaEjecao r = resposta("backup_pendente", p.id, nome_de(*v));
      r.texto = std::move(texto);
      return r;
    }

  // Without confirmation the system is never called; the caller gets the warnings and must repeat
  // the request confirmed.
  if (!p.confirmado) {
    std::vector<std::string> ids;
    for (const Unidade* v : do_disco) ids.push_back(v->id);
    RespostaEjecao r = resposta("confirmar", p.id, nome_de(u));
    r.avisos = avisos_da_ejecao(ids, p.destinos ? p.destinos() : std::vector<DestinoBackup>{},
                                p.backup_pendente ? p.backup_pendente(u.id) : std::nullopt);
    return r;
  }

  RespostaEjecao r;
  // Any exception from the ejection becomes an error text in the answer instead of leaving this
  // function.
  try {
    r = ejetar_volume(u, outras, amb);
  } catch (const std::exception& e) {
    r.erro = e.what();
  } catch (...) {
    r.erro = "falha inesperada na ejeção";
  }
  // Set on every path past confirmation, including an exception, so the caller knows the system
  // may have acted.
  r.sistema_chamado = true;
  return r;
}

}  // namespace zelt
