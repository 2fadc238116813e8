#include "nuvem/envio.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "comum/json.hpp"
#include "conta/pkce.hpp"
#include "nuvem/md5.hpp"
#include "nuvem/pedaco_do_arquivo.hpp"
#include "nuvem/progresso.hpp"
#include "nuvem/ritmo.hpp"
#include "nuvem/texto_local.hpp"

namespace zelt {

namespace {

constexpr std::size_t kPecaDoHash = std::size_t{1} << 20;
constexpr int kSemAvancoMaximo = 3;  // chunks in a row that Google answers without taking a byte
constexpr int kRecomecosMaximo = 2;  // new uploads in one run after Google claimed bytes it was not sent

void registrar_se_falhou(const Status& s, const char* o_que) {
  if (!s) std::fprintf(stderr, "[nuvem] %s não foi gravado: %s\n", o_que, s.erro().c_str());
}

// The Drive folder the file goes into: the group's root, then each folder of its relative path found
// or created under the previous one, cached per group. Held under the engine's folder lock, so that
// two workers never create the same folder twice.
ResultadoNuvem<std::string> resolver_pastas(MotorNuvem& motor, ProvedorNuvem& provedor, const Transferencia& t) {
  FilaNuvem& fila = motor.fila();
  auto raiz = raiz_do_grupo(fila, t.grupo);
  if (!raiz) return falha(ErroNuvem::definitivo(texto_do_banco(raiz.erro())));
  if (!*raiz) return falha(ErroNuvem::definitivo("O grupo desta transferência não está mais na fila."));
  std::string pai = (*raiz)->remoto_raiz;
  std::lock_guard trava(motor.trava_de_pastas());
  const std::string pastas = pasta_relativa(t.rel);
  std::string caminho;
  std::size_t i = 0;
  while (i <= pastas.size()) {
    std::size_t fim = pastas.find('/', i);
    if (fim == std::string::npos) fim = pastas.size();
    std::string componente = pastas.substr(i, fim - i);
    i = fim + 1;
    if (componente.empty()) continue;
    caminho = caminho.empty() ? componente : caminho + "/" + componente;
    if (auto id = pasta_em_cache(fila, t.grupo, caminho)) {
      pai = *id;
      continue;
    }
    auto achada = provedor.achar_pasta(pai, componente);
    if (!achada) return falha(achada.erro());
    std::string id;
    if (*achada) {
      id = (*achada)->id;
    } else {
      auto criada = provedor.criar_pasta(pai, componente);
      if (!criada) return falha(criada.erro());
      id = criada->id;
    }
    pai = id;
    registrar_se_falhou(guardar_pasta(fila, t.grupo, caminho, id), "a pasta do Google Drive");
  }
  return pai;
}

// A new upload's mark: 128 random bits in hexadecimal.
ResultadoNuvem<std::string> nova_marca() {
  auto b = gerar_aleatorio(16);
  if (!b) return falha(ErroNuvem::temporario("não foi possível começar o envio (" + b.erro() + ")"));
  static const char* hex = "0123456789abcdef";
  std::string m;
  for (std::uint8_t c : *b) {
    m += hex[c >> 4];
    m += hex[c & 0x0f];
  }
  return m;
}

Finalizacao finalizacao(const char* estado, const char* verificacao, const std::string& sha_local,
                        const std::string& sha_remoto, const Item& i, const std::string& erro) {
  return Finalizacao{estado, verificacao, sha_local, sha_remoto, i.md5.value_or(""), i.id, erro};
}

// After a trash that failed (`r`): the cut copies it refused for good go into the row's record (`t`'s
// and the queue's), so that the row says from then on that they stayed on the Drive. A refusal that
// may pass is tried again by the next session instead.
void anotar_copias_deixadas(FilaNuvem& fila, Transferencia& t, const StatusNuvem& r, const RecusadosNaLixeira& recusados) {
  if (r || r.erro().tipo != ErroNuvem::Tipo::definitivo || recusados.itens.empty()) return;
  t.copias_deixadas = somar_copias_deixadas(t.copias_deixadas, recusados);
  registrar_se_falhou(gravar_copias_deixadas(fila, t.id, t.copias_deixadas), "a cópia deixada no Google Drive");
}

}  // namespace

StatusNuvem descartar_incompletos(ProvedorNuvem& provedor, const std::string& marca, std::uint64_t total,
                                  const std::string& id_dado, RecusadosNaLixeira* recusados) {
  if (marca.empty()) return {};
  auto nao_conseguiu = [](const ErroNuvem& e) {
    return falha(ErroNuvem{e.tipo, std::string(kTextoIncompletoFicou) + e.texto, e.espera_s});
  };
  std::vector<Item> criados;
  if (!id_dado.empty()) {
    if (auto i = provedor.consultar_item(id_dado)) criados.push_back(std::move(*i));
  }
  auto achados = provedor.criados_no_envio(marca);
  if (!achados) return nao_conseguiu(achados.erro());
  for (Item& i : *achados) criados.push_back(std::move(i));
  std::set<std::string> feitos;
  std::optional<ErroNuvem> recusa;
  for (const Item& i : criados) {
    if (i.marca != marca || !i.tamanho || *i.tamanho == total || !feitos.insert(i.id).second) continue;
    if (auto r = provedor.mover_para_lixeira(i.id); !r) {
      // A refusal that may pass decides: the caller then tries again later.
      if (!recusa || (recusa->tipo == ErroNuvem::Tipo::definitivo && r.erro().tipo != ErroNuvem::Tipo::definitivo))
        recusa = r.erro();
      if (recusados) {
        if (recusados->itens.empty()) recusados->motivo = r.erro().texto;
        recusados->itens.push_back(i);
      }
      continue;
    }
    std::fprintf(stderr, "[nuvem] cópia incompleta de um envio (%llu de %llu bytes) posta na lixeira do Google Drive\n",
                 static_cast<unsigned long long>(*i.tamanho), static_cast<unsigned long long>(total));
  }
  if (recusa) return nao_conseguiu(*recusa);
  return {};
}

std::string somar_copias_deixadas(const std::string& registro, const RecusadosNaLixeira& novos) {
  LeituraJson lido = ler_json(registro);
  json r = lido && lido.valor.is_object() ? std::move(lido.valor) : json::object();
  if (!r.contains("copias") || !r["copias"].is_array()) r["copias"] = json::array();
  json& copias = r["copias"];
  for (const Item& i : novos.itens) {
    const bool ja = std::any_of(copias.begin(), copias.end(),
                                [&](const json& c) { return c.is_object() && c.value("id", "") == i.id; });
    if (!ja) copias.push_back({{"id", i.id}, {"nome", i.nome}});
  }
  if (!novos.motivo.empty()) r["motivo"] = novos.motivo;
  return json_texto(r);
}

std::string texto_das_copias_deixadas(const std::string& registro) {
  if (registro.empty()) return "";
  LeituraJson lido = ler_json(registro);
  if (!lido || !lido.valor.is_object() || !lido.valor.contains("copias") || !lido.valor["copias"].is_array()) return "";
  std::size_t n = 0;
  std::vector<std::string> nomes;
  for (const json& c : lido.valor["copias"]) {
    if (!c.is_object()) continue;
    ++n;
    const std::string nome = c.value("nome", "");
    if (std::find(nomes.begin(), nomes.end(), nome) == nomes.end()) nomes.push_back(nome);
  }
  if (n == 0) return "";
  std::string lista;
  for (std::size_t k = 0; k < nomes.size(); ++k) lista += (k == 0 ? "«" : k + 1 == nomes.size() ? " e «" : ", «") + nomes[k] + "»";
  const std::string motivo = lido.valor.value("motivo", "");
  std::string t = n == 1 ? "Uma cópia incompleta deste arquivo ficou no Google Drive"
                         : std::to_string(n) + " cópias incompletas deste arquivo ficaram no Google Drive";
  t += (nomes.size() == 1 ? " com o nome " : " com os nomes ") + lista;
  t += n == 1 ? "; apague-a por lá. O Google Drive não a pôs na lixeira" : "; apague-as por lá. O Google Drive não as pôs na lixeira";
  t += motivo.empty() ? "." : ": " + motivo;
  return t;
}

std::string com_copias_deixadas(const std::string& texto, const Transferencia& t) {
  const std::string copias = texto_das_copias_deixadas(t.copias_deixadas);
  if (copias.empty()) return texto;
  return texto.empty() ? copias : texto + " " + copias;
}

std::int64_t mtime_em_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

std::string pasta_relativa(const std::string& rel) {
  auto p = rel.rfind('/');
  return p == std::string::npos ? std::string() : rel.substr(0, p);
}

ResultadoEs<SomaDoInicio> sha256_do_inicio(Es& es, int fd, std::uint64_t n) {
  SomaDoInicio s;
  std::vector<std::uint8_t> peca(static_cast<std::size_t>(std::min<std::uint64_t>(n, kPecaDoHash)));
  while (s.lidos < n) {
    std::size_t quero = static_cast<std::size_t>(std::min<std::uint64_t>(n - s.lidos, peca.size()));
    auto r = es.ler(fd, peca.data(), quero);
    if (!r) return falha_es(r.erro());
    if (*r == 0) break;
    s.soma.atualizar(peca.data(), *r);
    s.lidos += *r;
  }
  return s;
}

void concluir_envio(MotorNuvem& motor, ProvedorNuvem& provedor, const Transferencia& linha, const std::string& s,
                    Item i) {
  FilaNuvem& fila = motor.fila();
  Transferencia t = linha;
  // Every final text also says what this upload left on the Drive.
  auto finalizar = [&](Finalizacao f) {
    f.erro = com_copias_deixadas(f.erro, t);
    registrar_se_falhou(finalizar_transferencia(fila, t.id, f, motor.agora()), "o fim do envio");
  };
  if (!t.sha_esperado.empty() && t.sha_esperado != s) {
    return finalizar(finalizacao("erro", "divergente", s, "", i, kTextoCopiaNaoConfere));
  }
  if (!i.sha256 || !i.tamanho) {
    if (auto de_novo = provedor.consultar_item(i.id)) i = std::move(*de_novo);
  }
  if (i.tamanho && *i.tamanho != static_cast<std::uint64_t>(t.bytes)) {
    // Not the whole file: when this upload created it, it goes to the trash.
    RecusadosNaLixeira recusados;
    auto r = descartar_incompletos(provedor, t.marca_envio, static_cast<std::uint64_t>(t.bytes), i.id, &recusados);
    if (!r) std::fprintf(stderr, "[nuvem] %s\n", r.erro().texto.c_str());
    anotar_copias_deixadas(fila, t, r, recusados);
    return finalizar(finalizacao("erro", "divergente", s, i.sha256.value_or(""), i, kTextoTamanhoDiferente));
  }
  if (i.sha256) {
    if (*i.sha256 != s) return finalizar(finalizacao("erro", "divergente", s, *i.sha256, i, kTextoShaDiferente));
    return finalizar(finalizacao("concluida", "verificado", s, *i.sha256, i, ""));
  }
  // No SHA-256: Google's MD5, against the file's read again now.
  if (i.md5) {
    auto m = md5_do_arquivo(motor.es(), t.local);
    if (m) {
      if (*m != *i.md5) return finalizar(finalizacao("erro", "divergente", s, "", i, kTextoMd5Diferente));
      return finalizar(finalizacao("concluida", "verificado", s, "", i, ""));
    }
    std::fprintf(stderr, "[nuvem] o MD5 do envio %lld não pôde ser calculado: %s\n", static_cast<long long>(t.id),
                 texto_da_falha(m.erro()).c_str());
  }
  // Worker 0 asks Google again from 3 s on. The time goes in first: a row 'conferindo' with the
  // `proxima` of its earlier life would be polled at once, between the two writes.
  const Instante agora = motor.agora();
  registrar_se_falhou(gravar_conferencia(fila, t.id, "concluida", "conferindo", "", com_copias_deixadas("", t),
                                         segundos_unix(agora) + 3, 0, agora),
                      "a conferência");
  finalizar(finalizacao("concluida", "conferindo", s, "", i, ""));
}

namespace {

// The upload of one claimed transfer, as the steps it takes. Each step that can end the run returns
// how it ends (nothing: the run goes on).
class EnvioDaTransferencia {
 public:
  EnvioDaTransferencia(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor)
      : motor_(motor), es_(motor.es()), fila_(motor.fila()), t_(t), provedor_(provedor), arquivo_(es_) {}

  Desfecho executar() {
    // 1. The file must be the one that was queued.
    if (auto d = conferir_arquivo_da_fila()) return *d;
    // 2. The Drive folder it goes into.
    if (auto d = achar_pasta()) return *d;
    // 3. The file, read once in order by the sender, whose bytes are hashed beside it.
    if (auto d = abrir_arquivo()) return *d;
    // 4. The stored upload resumed (one Google already holds whole is compared at once), or a new one.
    if (auto d = retomar_ou_iniciar()) return *d;
    // 5. The hash of what Google holds already.
    if (auto d = somar_o_que_o_google_tem()) return *d;
    // 6. Chunks until Google holds the whole file, which is then compared with what was read.
    return enviar_pedacos();
  }

 private:
  Desfecho local(const ErroEs& e, const std::string& texto) {
    return Desfecho::falha(classificar_erro_local(motor_, t_.local, e, texto));
  }

  void gravar_sessao(const std::string& sessao) {
    registrar_se_falhou(gravar_sessao_envio(fila_, t_.id, sessao, pai_), "o endereço de envio");
  }

  // A file that no longer holds what the row says it holds fails for good, its upload address dropped:
  // sending on would store a file that is neither the old one nor the new one.
  Desfecho mudou() {
    gravar_sessao("");
    return Desfecho::falha(ErroNuvem::definitivo(kTextoArquivoMudouNoEnvio));
  }

  // Before a checksum is compared: the file read is still the file of step 1, unchanged.
  std::optional<Desfecho> conferir_inalterado() {
    auto igual = arquivo_inalterado(es_, arquivo_.fd(), t_.local, md_);
    if (!igual) return local(igual.erro(), texto_local(igual.erro()));
    if (!*igual) return mudou();
    return std::nullopt;
  }

  // The sum of the file's first `n` bytes read anew, the sender left at byte `n`.
  std::optional<Desfecho> refazer_soma(std::uint64_t n) {
    auto r = [&]() -> ResultadoEs<bool> {
      if (auto a = arquivo_.abrir(t_.local); !a) return falha_es(a.erro());
      return soma_->refazer(es_, arquivo_.fd(), n);
    }();
    if (!r) return local(r.erro(), texto_local(r.erro()));
    if (!*r) return mudou();
    return std::nullopt;
  }

  std::optional<Desfecho> conferir_arquivo_da_fila() {
    auto md = es_.metadados(t_.local, true);
    if (!md) return local(md.erro(), kTextoArquivoSumiu);
    if (!S_ISREG(md->st_mode) || t_.bytes < 0 || md->st_size != t_.bytes ||
        (t_.mtime_ms != 0 && mtime_em_ms(*md) != t_.mtime_ms))
      return Desfecho::falha(ErroNuvem::definitivo(kTextoArquivoMudou));
    md_ = *md;
    total_ = static_cast<std::uint64_t>(t_.bytes);
    return std::nullopt;
  }

  std::optional<Desfecho> achar_pasta() {
    pai_ = t_.remoto_pai;
    if (!pai_.empty()) return std::nullopt;
    auto r = resolver_pastas(motor_, provedor_, t_);
    if (!r) return Desfecho::falha(r.erro());
    pai_ = std::move(*r);
    return std::nullopt;
  }

  std::optional<Desfecho> abrir_arquivo() {
    if (auto a = arquivo_.abrir(t_.local); !a)
      return local(a.erro(), "Não foi possível ler o arquivo local: " + texto_local(a.erro()));
    soma_.emplace(total_);
    return std::nullopt;
  }

  std::optional<Desfecho> retomar_ou_iniciar() {
    sessao_ = t_.sessao;
    if (!sessao_.empty()) {
      auto estado = provedor_.consultar_envio(sessao_, total_);
      if (!estado) return Desfecho::falha(estado.erro());
      switch (estado->tipo) {
        case EstadoEnvio::Tipo::incompleto:
          // More than the whole file is never what the session holds: a new upload.
          if (estado->recebidos > total_) sessao_.clear();
          else offset_ = estado->recebidos;
          break;
        case EstadoEnvio::Tipo::concluido:
          // Google holds a finished file: it is compared whole, never taken for a part.
          if (auto d = refazer_soma(total_)) return d;
          return concluir(std::move(estado->item));
        case EstadoEnvio::Tipo::expirada:
        case EstadoEnvio::Tipo::faixa_invalida:
          // Gone, or it names no offset to go on from: a new upload.
          sessao_.clear();
          break;
      }
    }
    if (sessao_.empty()) {
      if (auto d = nova_sessao()) return d;
    }
    // A later run resumes here, without resolving the folders again.
    gravar_sessao(sessao_);
    return std::nullopt;
  }

  // A new upload session from byte 0. What an earlier session of this transfer created and left short
  // goes to the trash first, so that the whole file never lands beside a cut one of the same name (when
  // Google cannot do that now, the run waits for a later try; when it never can, the upload goes on);
  // then the new session's mark, in the row before the session exists, so that whatever it creates can
  // be found again.
  std::optional<Desfecho> nova_sessao() {
    RecusadosNaLixeira recusados;
    if (auto r = descartar_incompletos(provedor_, t_.marca_envio, total_, "", &recusados); !r) {
      if (r.erro().tipo != ErroNuvem::Tipo::definitivo) return Desfecho::falha(r.erro());
      std::fprintf(stderr, "[nuvem] envio %lld: %s\n", static_cast<long long>(t_.id), r.erro().texto.c_str());
      anotar_copias_deixadas(fila_, t_, r, recusados);
    }
    auto marca = nova_marca();
    if (!marca) return Desfecho::falha(marca.erro());
    t_.marca_envio = std::move(*marca);
    registrar_se_falhou(gravar_marca_envio(fila_, t_.id, t_.marca_envio), "a marca do envio");
    auto nova = provedor_.iniciar_envio(pai_, t_.nome, total_, t_.marca_envio);
    if (!nova) return Desfecho::falha(nova.erro());
    sessao_ = std::move(*nova);
    offset_ = 0;
    return std::nullopt;
  }

  std::optional<Desfecho> somar_o_que_o_google_tem() {
    if (auto d = refazer_soma(offset_)) return d;
    registrar_se_falhou(gravar_feitos(fila_, t_.id, static_cast<std::int64_t>(offset_)), "o progresso");
    return std::nullopt;
  }

  // Each chunk read from the file while it is sent and hashed meanwhile. A pause or cancel request, or
  // the engine stopping, ends the chunk in flight; it is sent again later from what the session holds.
  Desfecho enviar_pedacos() {
    Ritmo ritmo = Ritmo::comecar(motor_);
    PedacoDoArquivo pedaco(es_, arquivo_, *soma_);
    progresso_.emplace(fila_, t_.id);
    const Interromper interromper = [&] { return motor_.parando() || motor_.ativas().tem_pedido(t_.id); };
    enviados_ = offset_;
    for (;;) {
      if (auto d = desfecho_pedido(motor_, t_.id)) return *d;
      // Large chunks without a limit, small ones that pacing keeps even under one (the limit as the
      // pacing read it last, just after the previous chunk).
      const std::size_t tamanho =
          ritmo.limite == 0 ? motor_.opcoes().pedaco_sem_limite : motor_.opcoes().pedaco_com_limite;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(tamanho, total_ - offset_));
      pedaco.preparar(t_.local, offset_, n, offset_ + n == total_, md_);
      auto resposta = provedor_.enviar_pedaco(sessao_, offset_, pedaco, total_, interromper);
      // What the file gave decides first: a chunk the file could not give is not the file's.
      if (pedaco.erro()) {
        soma_->abandonar();
        return local(*pedaco.erro(), "Erro ao ler o arquivo local: " + texto_local(*pedaco.erro()));
      }
      if (pedaco.mudou()) {
        soma_->abandonar();
        return mudou();
      }
      if (!resposta) return pedaco_falhou(resposta.erro());
      enviados_ = std::max(enviados_, offset_ + n);
      if (auto d = confirmar_resposta(*resposta)) return *d;
      if (recomecou_) {
        recomecou_ = false;
        sem_avanco_ = 0;
        continue;
      }
      switch (resposta->tipo) {
        case EstadoEnvio::Tipo::incompleto:
          if (auto d = seguir(resposta->recebidos, n, ritmo)) return *d;
          continue;
        case EstadoEnvio::Tipo::concluido:
          return terminar(std::move(resposta->item), n);
        case EstadoEnvio::Tipo::expirada:
          soma_->abandonar();
          gravar_sessao("");
          return Desfecho::falha(ErroNuvem::temporario("a sessão de envio expirou; recomeçando"));
        case EstadoEnvio::Tipo::faixa_invalida:  // asked again by confirmar_resposta: never here
          if (auto d = recomecar()) return *d;
          continue;
      }
    }
  }

  Desfecho pedaco_falhou(const ErroNuvem& erro) {
    soma_->abandonar();
    // Ended by a request or by the engine stopping: the next run asks the session what it holds.
    if (auto d = desfecho_pedido(motor_, t_.id)) return *d;
    // A refused chunk needs a new upload next time; any other failure keeps the address to resume.
    if (erro.tipo == ErroNuvem::Tipo::definitivo) gravar_sessao("");
    return Desfecho::falha(erro);
  }

  // Google may hold at most the bytes sent to this session so far. A claim beyond them, or a Range
  // that names no offset, is asked of the session once more (a status query); when it stands, the
  // session holds something else than this file, and the upload starts again (`recomecou_`).
  std::optional<Desfecho> confirmar_resposta(EstadoEnvio& resposta) {
    auto duvidoso = [&](const EstadoEnvio& e) {
      return e.tipo == EstadoEnvio::Tipo::faixa_invalida ||
             (e.tipo == EstadoEnvio::Tipo::incompleto && e.recebidos > enviados_);
    };
    if (!duvidoso(resposta)) return std::nullopt;
    auto de_novo = provedor_.consultar_envio(sessao_, total_);
    if (!de_novo) {
      // Not known what the session holds: it is not resumed.
      soma_->abandonar();
      gravar_sessao("");
      return Desfecho::falha(de_novo.erro());
    }
    resposta = std::move(*de_novo);
    if (!duvidoso(resposta)) return std::nullopt;
    if (auto d = recomecar()) return d;
    recomecou_ = true;
    return std::nullopt;
  }

  // A session that holds what was not sent is given up: a new upload from byte 0, within this run, a
  // few times at most.
  std::optional<Desfecho> recomecar() {
    soma_->abandonar();
    gravar_sessao("");
    if (++recomecos_ > kRecomecosMaximo) return Desfecho::falha(ErroNuvem::temporario(kTextoAlemDoEnviado));
    if (auto d = nova_sessao()) return d;
    gravar_sessao(sessao_);
    offset_ = enviados_ = 0;
    progresso_->gravar(0);
    if (auto r = refazer_soma(0)) return r;
    return std::nullopt;
  }

  // Google holds `recebidos` after a chunk of `n` bytes from `offset_`.
  std::optional<Desfecho> seguir(std::uint64_t recebidos, std::size_t n, Ritmo& ritmo) {
    const bool inteiro = recebidos == offset_ + n;
    progresso_->gravar(static_cast<std::int64_t>(std::min(total_, recebidos)));
    // A chunk taken whole needs no wait: the hashing follows the sender on its own.
    if (!inteiro) {
      // Google kept another amount: hash again up to what it holds and send from there.
      soma_->abandonar();
      recebidos = std::min(total_, recebidos);
      if (auto d = refazer_soma(recebidos)) return d;
    }
    sem_avanco_ = recebidos > offset_ ? 0 : sem_avanco_ + 1;
    controlar_ritmo(motor_, ritmo, t_.id, n);
    if (recebidos < total_ || n != 0) {
      if (sem_avanco_ >= kSemAvancoMaximo)
        return Desfecho::falha(ErroNuvem::temporario("o serviço não aceitou os dados enviados"));
      offset_ = recebidos;
      return std::nullopt;
    }
    return Desfecho::falha(ErroNuvem::temporario("o serviço não confirmou o fim do envio"));
  }

  // Google says the upload is done after a chunk of `n` bytes from `offset_`.
  Desfecho terminar(Item item, std::size_t n) {
    if (offset_ + n != total_) {
      // Finished before the last byte was sent: whatever Google made of it is not the whole file. The
      // file this session created goes to the trash, and the address is spent: the next attempt
      // starts a new upload (which looks for that file again, should the trash have failed now).
      soma_->abandonar();
      gravar_sessao("");
      RecusadosNaLixeira recusados;
      auto r = descartar_incompletos(provedor_, t_.marca_envio, total_, item.id, &recusados);
      if (!r) {
        std::fprintf(stderr, "[nuvem] o envio %lld deixou uma cópia incompleta no Google Drive: %s\n",
                     static_cast<long long>(t_.id), r.erro().texto.c_str());
        anotar_copias_deixadas(fila_, t_, r, recusados);
      }
      return Desfecho::falha(ErroNuvem::temporario(kTextoConcluidoAntesDoFim));
    }
    if (!soma_->esperar(total_)) return mudou();
    return concluir(std::move(item));
  }

  // The file read is still the one queued, and what Google holds is compared with it.
  Desfecho concluir(Item item) {
    if (auto d = conferir_inalterado()) return *d;
    if (progresso_) progresso_->concluir();
    concluir_envio(motor_, provedor_, t_, hex_minusculo(soma_->finalizar()), std::move(item));
    return Desfecho::concluida();
  }

  MotorNuvem& motor_;
  Es& es_;
  FilaNuvem& fila_;
  Transferencia t_;  // the claimed row, with the mark of the run's latest session
  ProvedorNuvem& provedor_;

  struct stat md_ {};         // the file as step 1 found it
  std::uint64_t total_ = 0;   // its size
  std::string pai_;           // the Drive folder
  LeitorDoArquivo arquivo_;
  std::optional<SomaEmParalelo> soma_;
  std::string sessao_;        // the upload address
  std::uint64_t offset_ = 0;  // what Google holds
  std::uint64_t enviados_ = 0;  // the furthest byte sent to the session (or that it held when resumed)
  std::optional<ProgressoEmSegundoPlano> progresso_;
  int recomecos_ = 0;   // new sessions after Google claimed bytes it was not sent
  bool recomecou_ = false;
  int sem_avanco_ = 0;  // chunks in a row that Google answered without taking a byte
};

}  // namespace

Desfecho executar_envio(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor) {
  return EnvioDaTransferencia(motor, t, provedor).executar();
}

}  // namespace zelt
