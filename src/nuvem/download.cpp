#include "nuvem/download.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "comum/json.hpp"
#include "comum/sha256.hpp"
#include "nuvem/baixar.hpp"
#include "nuvem/envio.hpp"
#include "nuvem/md5.hpp"
#include "nuvem/progresso.hpp"
#include "nuvem/ritmo.hpp"
#include "nuvem/texto_local.hpp"

namespace zelt {

namespace {

constexpr std::size_t kPeca = 256 * 1024;
constexpr int kNomesLivresMaximo = 10000;

void registrar_se_falhou(const Status& s, const char* o_que) {
  if (!s) std::fprintf(stderr, "[nuvem] %s não foi gravado: %s\n", o_que, s.erro().c_str());
}

// A name of one folder level as Drive gave it: something, not "." or "..", without "/" or NUL.
bool componente_valido(const std::string& c) {
  return !c.empty() && c != "." && c != ".." && c.find('/') == std::string::npos &&
         c.find('\0') == std::string::npos;
}

// The first `n` bytes of `s`, cut back so that no UTF-8 sequence is split.
std::string cortar_utf8(const std::string& s, std::size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// `caminho` below `pasta`, as the user reads it from the chosen folder.
std::string relativo(const std::string& pasta, const std::string& caminho) {
  std::string r = caminho.starts_with(pasta) ? caminho.substr(pasta.size()) : caminho;
  while (!r.empty() && r.front() == '/') r.erase(0, 1);
  return r;
}

// How a download's names are made to fit its disk: as they come (ext4 and the like), as FAT and exFAT
// hold them, or that and ASCII only (some FAT drivers refuse any letter outside it).
enum class Regras { livres, fat, fat_ascii };

// `nome` with every character outside ASCII replaced by "_".
std::string so_ascii(const std::string& nome) {
  std::string r;
  for (char c : nome) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) r += c;
    else if (b >= 0xC0) r += '_';  // a character's first byte; the bytes that continue it go
  }
  return r;
}

// Where a download goes: its folder (the chosen one and the folders of `rel`, each a plain name that
// the disk holds, a name taken by a file leading to the first free or folder name "x (2)", "x (3)"…),
// its final name, and whether a name had to be cut to fit or had characters the disk refuses
// replaced.
struct Destino {
  std::string pasta;
  std::string nome;
  bool cortado = false;
  bool trocado = false;
};

std::optional<Destino> destino_do_download(Es& es, const Transferencia& t, Regras regras) {
  if (t.local.empty() || t.local.front() != '/' || t.local.find('\0') != std::string::npos) return std::nullopt;
  if (!componente_valido(t.nome)) return std::nullopt;
  const std::uint64_t limite = es.limite_de_nome(t.local);
  Destino d;
  // The name as this disk holds it: what it refuses replaced, then cut to fit.
  auto no_disco = [&](const std::string& nome) {
    std::string aceito = nome;
    if (regras != Regras::livres) aceito = nome_local_para_fat(regras == Regras::fat_ascii ? so_ascii(nome) : nome);
    d.trocado = d.trocado || aceito != nome;
    const std::string curto = nome_que_cabe(aceito, limite);
    d.cortado = d.cortado || curto != aceito;
    return curto;
  };
  d.pasta = t.local;
  const std::string pastas = pasta_relativa(t.rel);
  std::size_t i = 0;
  while (i <= pastas.size()) {
    std::size_t fim = pastas.find('/', i);
    if (fim == std::string::npos) fim = pastas.size();
    std::string c = pastas.substr(i, fim - i);
    i = fim + 1;
    if (c.empty()) continue;
    if (!componente_valido(c)) return std::nullopt;
    const std::string curto = no_disco(c);
    std::string pasta = juntar_caminho(d.pasta, curto);
    auto [radical, extensao] = radical_e_extensao(curto);
    for (int n = 2; n <= kNomesLivresMaximo; ++n) {
      auto md = es.metadados(pasta, true);
      if (!md || S_ISDIR(md->st_mode)) break;
      pasta = nome_numerado(d.pasta, radical, extensao, n, limite);
    }
    d.pasta = std::move(pasta);
  }
  d.nome = no_disco(t.nome);
  return d;
}

// The rules a download's names are tried with, in order, each one only where it changes a name. A disk
// known to be FAT or exFAT starts with FAT's rules; any other starts with the names as they come, and
// falls back to FAT's when it refuses one. ASCII-only names come last, for drivers that refuse any
// letter outside it. The drive listing as the engine last took it names the file system, else the
// folder's own does, unless it is a FUSE mount (which hides the real one): then the listing taken now.
std::vector<Regras> regras_do_destino(MotorNuvem& motor, const Transferencia& t) {
  // The file system of the drive holding the folder; nothing when no drive holds it, '' when its file
  // system was not listed.
  auto sistema_em = [&](const std::vector<RaizDeUnidade>& unidades) -> std::optional<std::string> {
    std::optional<std::string> sistema;
    std::size_t maior = 0;
    for (const RaizDeUnidade& u : unidades) {
      if (montagem_contem(u.montagem, t.local) && u.montagem.size() > maior) {
        maior = u.montagem.size();
        sistema = u.sistema;
      }
    }
    return sistema;
  };
  const auto conhecido = sistema_em(motor.unidades_conhecidas());
  NomesDoSistema nomes = motor.es().nomes_do_sistema(t.local, conhecido.value_or(""));
  if (nomes == NomesDoSistema::desconhecido && conhecido.value_or("").empty())
    nomes = motor.es().nomes_do_sistema(t.local, sistema_em(motor.unidades_atuais()).value_or(""));
  auto muda = [&](auto&& f) { return f(t.rel) != t.rel || f(t.nome) != t.nome; };
  std::vector<Regras> v;
  if (nomes != NomesDoSistema::como_no_fat) v.push_back(Regras::livres);
  if (v.empty() || muda([](const std::string& n) { return nome_local_para_fat(n); })) v.push_back(Regras::fat);
  if (muda([](const std::string& n) { return so_ascii(n); })) v.push_back(Regras::fat_ascii);
  return v;
}

// A name the file system refused (rather than a folder it does not let us write to): on the next
// rules, the names may pass. ENOENT is how some FUSE drivers refuse a name.
bool nome_recusado(const ErroEs& e) {
  return e.numero == EPERM || e.numero == EINVAL || e.numero == EILSEQ || e.numero == ENOENT;
}

// The rule-set's folders that were created for nothing (their names, or the file's, refused), removed
// innermost first; what cannot be removed stays.
void remover_pastas_criadas(Es& es, const std::vector<std::string>& criadas) {
  for (auto it = criadas.rbegin(); it != criadas.rend(); ++it) (void)es.remover_pasta(*it);
}

// What the row says of a name the disk could not take as it came.
std::string nota_do_nome(const Destino& d, const std::string& onde) {
  if (!d.cortado && !d.trocado) return "";
  const char* porque = d.cortado && d.trocado ? "Nome longo demais e com caracteres que este disco não aceita"
                       : d.cortado             ? "Nome longo demais para este disco"
                                               : "Nome com caracteres que este disco não aceita";
  return std::string(porque) + "; salvo como «" + onde + "».";
}

// The version of the Drive file a download's bytes belong to: what Google says of it that changes
// when its content does. Kept in the row as JSON, recorded when the download starts from byte 0.
struct VersaoRemota {
  std::optional<std::uint64_t> tamanho;
  std::optional<std::string> md5, modificado, sha256;
};

std::string versao_em_texto(const Item& i) {
  json j = json::object();
  if (i.tamanho) j["tamanho"] = *i.tamanho;
  if (i.md5) j["md5"] = *i.md5;
  if (i.modificado) j["modificado"] = *i.modificado;
  if (i.sha256) j["sha256"] = *i.sha256;
  return json_texto(j);
}

// Nothing when none was recorded, or what was recorded cannot be read.
std::optional<VersaoRemota> ler_versao(const std::string& texto) {
  if (texto.empty()) return std::nullopt;
  LeituraJson l = ler_json(texto);
  if (!l || !l.valor.is_object()) return std::nullopt;
  VersaoRemota v;
  auto campo = [&](const char* nome) -> std::optional<std::string> {
    auto it = l.valor.find(nome);
    if (it == l.valor.end()) return std::nullopt;
    return it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::optional<std::string>("");
  };
  if (auto it = l.valor.find("tamanho"); it != l.valor.end()) {
    if (!it->is_number_unsigned()) return std::nullopt;
    v.tamanho = it->get<std::uint64_t>();
  }
  v.md5 = campo("md5");
  v.modificado = campo("modificado");
  v.sha256 = campo("sha256");
  return v;
}

// Whether Google's item is still the recorded version: everything recorded is there and equal. A
// checksum Google adds later (it computes the SHA-256 in its own time) changes nothing.
bool mesma_versao(const VersaoRemota& v, const Item& i) {
  return (!v.tamanho || v.tamanho == i.tamanho) && (!v.md5 || v.md5 == i.md5) &&
         (!v.modificado || v.modificado == i.modificado) && (!v.sha256 || v.sha256 == i.sha256);
}

// The row's size, for a download whose size was not known when it was queued.
Status gravar_tamanho(FilaNuvem& fila, std::int64_t id, std::int64_t bytes) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("UPDATE transferencias SET bytes=?2 WHERE id=?1");
    if (!q) return falha(q.erro());
    q->ligar(1, id).ligar(2, bytes);
    return q->executar();
  });
}

}  // namespace

std::string nome_que_cabe(const std::string& nome, std::uint64_t limite) {
  if (nome.size() <= limite) return nome;
  auto [radical, extensao] = radical_e_extensao(nome);
  // An extension longer than half the room is no extension worth keeping.
  if (extensao.size() * 2 > limite) {
    radical = nome;
    extensao.clear();
  }
  return cortar_utf8(radical, static_cast<std::size_t>(limite - extensao.size())) + extensao;
}

std::string arquivo_temporario(const std::string& pasta, const std::string& nome, std::int64_t id,
                               std::uint64_t limite) {
  const std::string sufixo = "." + std::to_string(id) + kSufixoTemporario;
  // The transfer id alone keeps the name unique when the file's name leaves no room for it.
  if (1 + nome.size() + sufixo.size() > limite) return juntar_caminho(pasta, sufixo);
  return juntar_caminho(pasta, "." + nome + sufixo);
}

std::vector<std::string> temporarios_do_download(MotorNuvem& motor, const Transferencia& t) {
  std::vector<std::string> v;
  for (Regras r : {Regras::livres, Regras::fat, Regras::fat_ascii}) {
    auto d = destino_do_download(motor.es(), t, r);
    if (!d) continue;
    std::string nome = arquivo_temporario(d->pasta, d->nome, t.id, motor.es().limite_de_nome(t.local));
    if (std::find(v.begin(), v.end(), nome) == v.end()) v.push_back(std::move(nome));
  }
  return v;
}

std::pair<std::string, std::string> radical_e_extensao(const std::string& nome) {
  auto p = nome.rfind('.');
  if (p == std::string::npos || p == 0) return {nome, ""};
  return {nome.substr(0, p), nome.substr(p)};
}

std::string nome_numerado(const std::string& pasta, const std::string& radical, const std::string& extensao, int n,
                          std::uint64_t limite) {
  const std::string marca = " (" + std::to_string(n) + ")";
  const std::size_t resto = marca.size() + extensao.size();
  const std::string r = resto < limite ? cortar_utf8(radical, static_cast<std::size_t>(limite - resto)) : radical;
  return juntar_caminho(pasta, r + marca + extensao);
}

Desfecho executar_download(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor) {
  Es& es = motor.es();
  FilaNuvem& fila = motor.fila();

  // 1. Names that would leave the chosen folder are refused before anything is asked or written.
  const std::uint64_t limite = es.limite_de_nome(t.local);
  const std::vector<Regras> regras = regras_do_destino(motor, t);
  std::optional<Destino> destino = destino_do_download(es, t, regras.front());
  if (!destino)
    return Desfecho::falha(ErroNuvem::definitivo("Nome de arquivo ou pasta inválido vindo do Google Drive."));

  // 2. What Google holds now (asked before the disk is touched, so that a failure leaves nothing there).
  auto item = provedor.consultar_item(t.remoto_id);
  if (!item) return Desfecho::falha(item.erro());

  // 3. The destination folder and the temporary file, every name in them one the disk holds: each set
  //    of rules in turn, the next one when the disk refuses a name made by this one.
  std::string temporario;
  for (std::size_t i = 0; i < regras.size(); ++i) {
    const bool ha_outra = i + 1 < regras.size();
    if (i > 0) destino = destino_do_download(es, t, regras[i]);
    if (!destino)
      return Desfecho::falha(ErroNuvem::definitivo("Nome de arquivo ou pasta inválido vindo do Google Drive."));
    auto criadas = es.criar_pastas(destino->pasta, 0777);
    if (!criadas) {
      if (ha_outra && nome_recusado(criadas.erro())) continue;
      return Desfecho::falha(ErroNuvem::definitivo("Não foi possível criar a pasta local: " + texto_local(criadas.erro())));
    }
    temporario = arquivo_temporario(destino->pasta, destino->nome, t.id, limite);
    auto criado = es.abrir(temporario, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (!criado) {
      if (ha_outra && nome_recusado(criado.erro())) {
        remover_pastas_criadas(es, *criadas);
        continue;
      }
      return Desfecho::falha(
          ErroNuvem::definitivo("Não foi possível gravar na pasta local: " + texto_local(criado.erro())));
    }
    (void)es.fechar(*criado);
    break;
  }
  const std::string* pasta = &destino->pasta;
  auto descartar_temporario = [&] {
    if (auto r = es.remover(temporario); !r && r.erro().numero != ENOENT)
      std::fprintf(stderr, "[nuvem] o arquivo temporário não foi apagado: %s\n", texto_da_falha(r.erro()).c_str());
  };
  auto mudou_no_drive = [&] {
    descartar_temporario();
    return Desfecho::falha(ErroNuvem::definitivo(kTextoMudouNoDrive));
  };

  // 4. The part an earlier attempt left belongs to the version recorded when the download started: a
  //    file changed since (another size, MD5, modification time or SHA-256), or a part without a
  //    recorded version, is never pieced together with the new one; the download starts again from
  //    byte 0.
  std::uint64_t p = 0;
  if (auto md = es.metadados(temporario, false); md && S_ISREG(md->st_mode)) p = static_cast<std::uint64_t>(md->st_size);
  std::optional<VersaoRemota> versao = ler_versao(t.versao_remota);
  if (p > 0 && (!versao || !mesma_versao(*versao, *item))) {
    std::fprintf(stderr, "[nuvem] o download %lld recomeça do início: o arquivo mudou no Google Drive\n",
                 static_cast<long long>(t.id));
    descartar_temporario();
    p = 0;
  }
  // What the queue knew of the file when it was chosen (its size, its SHA-256) must still hold.
  std::optional<std::uint64_t> total = item->tamanho;
  if (t.bytes > 0 && total && *total != static_cast<std::uint64_t>(t.bytes)) return mudou_no_drive();
  if (!t.sha_remoto.empty() && item->sha256 && *item->sha256 != t.sha_remoto) return mudou_no_drive();
  if (!total && t.bytes > 0) total = static_cast<std::uint64_t>(t.bytes);
  // A download from byte 0 records the version it fetches, before any byte of it is written.
  if (p == 0) {
    versao = ler_versao(versao_em_texto(*item));
    registrar_se_falhou(gravar_versao_remota(fila, t.id, versao_em_texto(*item),
                                             total ? static_cast<std::int64_t>(*total) : t.bytes),
                        "a versão do arquivo");
  }

  // 5. The part an earlier attempt left. Without a known size nothing can be resumed.
  if (p > 0 && (!total || p > *total)) {
    descartar_temporario();
    p = 0;
  }
  auto aberto = es.abrir(temporario, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (!aberto)
    return Desfecho::falha(ErroNuvem::definitivo("Não foi possível gravar na pasta local: " + texto_local(aberto.erro())));
  DescritorEs arquivo(es, *aberto);
  Sha256 soma;
  {
    auto s = sha256_do_inicio(es, arquivo.fd(), p);
    if (!s) return Desfecho::falha(ErroNuvem::definitivo(texto_local(s.erro())));
    if (s->lidos != p) return Desfecho::falha(ErroNuvem::temporario("o arquivo temporário mudou durante a leitura"));
    soma = std::move(s->soma);
  }
  registrar_se_falhou(gravar_feitos(fila, t.id, static_cast<std::int64_t>(p)), "o progresso");
  ProgressoEmSegundoPlano progresso(fila, t.id);

  // 6. The rest of the file.
  if (!total || p < *total || *total == 0) {
    // A pause or cancel request, or the engine stopping, ends a read that waits for the network.
    const Interromper interromper = [&] { return motor.parando() || motor.ativas().tem_pedido(t.id); };
    // The engine stopping, or a pause or cancel request: how the run ends, if it does. A cancelled
    // download starts anew: its temporary file goes.
    auto atender = [&]() -> std::optional<Desfecho> {
      auto d = desfecho_pedido(motor, t.id);
      if (d && d->tipo == Desfecho::Tipo::cancelada) {
        (void)arquivo.fechar();
        descartar_temporario();
      }
      return d;
    };
    auto fluxo = provedor.baixar(t.remoto_id, p, total, interromper);
    if (!fluxo) {
      if (auto d = atender()) return *d;
      return Desfecho::falha(fluxo.erro());
    }
    Ritmo ritmo = Ritmo::comecar(motor);
    std::vector<char> peca(kPeca);
    for (;;) {
      if (auto d = atender()) return *d;
      auto lidos = (*fluxo)->ler(peca.data(), peca.size());
      // Ended by a request: the top of the loop takes it.
      if (!lidos && (motor.parando() || motor.ativas().tem_pedido(t.id))) continue;
      if (!lidos) return Desfecho::falha(ErroNuvem::conexao("download interrompido: " + lidos.erro().texto));
      if (*lidos == 0) break;
      if (total && p + *lidos > *total) {
        // More than the file holds: nothing of this reply can be trusted. Its part goes, and the
        // queue tries again by itself after its usual wait.
        (void)arquivo.fechar();
        descartar_temporario();
        return Desfecho::falha(ErroNuvem::temporario(kTextoRespostaMaior));
      }
      if (auto w = es.escrever(arquivo.fd(), peca.data(), *lidos); !w)
        return Desfecho::falha(ErroNuvem::definitivo("Erro ao gravar no disco: " + texto_local(w.erro())));
      soma.atualizar(reinterpret_cast<const std::uint8_t*>(peca.data()), *lidos);
      p += *lidos;
      progresso.gravar(static_cast<std::int64_t>(p));
      controlar_ritmo(motor, ritmo, t.id, *lidos);
    }
  }

  progresso.concluir();

  // 7. On the device before it counts.
  if (auto s = es.sincronizar(arquivo.fd()); !s) return Desfecho::falha(ErroNuvem::definitivo(texto_local(s.erro())));
  if (auto f = arquivo.fechar(); !f) return Desfecho::falha(ErroNuvem::definitivo(texto_local(f.erro())));
  if (total && p != *total)
    return Desfecho::falha(ErroNuvem::temporario("download incompleto (" + std::to_string(p) + " de " +
                                                 std::to_string(*total) + " bytes); continua de onde parou"));
  if (!total) registrar_se_falhou(gravar_tamanho(fila, t.id, static_cast<std::int64_t>(p)), "o tamanho");

  // 8. Compared with Google's checksums of the version fetched: its SHA-256 (the one recorded or the
  //    queue's, or asked again when neither is known and the file is still that version), else its
  //    MD5, read back from the file only then.
  const std::string local = hex_minusculo(soma.finalizar());
  std::string esperado = versao->sha256.value_or(t.sha_remoto);
  std::string md5 = versao->md5.value_or("");
  if (esperado.empty()) {
    if (auto de_novo = provedor.consultar_item(t.remoto_id); de_novo && mesma_versao(*versao, *de_novo)) {
      esperado = de_novo->sha256.value_or("");
      if (md5.empty()) md5 = de_novo->md5.value_or("");
    }
  }
  std::string verificacao = "sem_verificacao", md5_comparado;
  const char* diferente = nullptr;
  if (!esperado.empty()) {
    verificacao = "verificado";
    if (esperado != local) diferente = kTextoBaixadoDiferente;
  } else if (!md5.empty()) {
    auto m = md5_do_arquivo(es, temporario);
    if (!m) return Desfecho::falha(ErroNuvem::definitivo(texto_local(m.erro())));
    verificacao = "verificado";
    md5_comparado = md5;
    if (*m != md5) diferente = kTextoBaixadoDiferenteMd5;
  }
  const Instante agora = motor.agora();
  if (diferente != nullptr) {
    descartar_temporario();
    registrar_se_falhou(finalizar_transferencia(
                            fila, t.id, {"erro", "divergente", local, esperado, md5_comparado, "", diferente}, agora),
                        "o fim do download");
    return Desfecho::concluida();
  }

  // 9. The final name, or a free one; nothing that stands at a name is ever replaced.
  auto [radical, extensao] = radical_e_extensao(destino->nome);
  std::string final = juntar_caminho(*pasta, destino->nome);
  for (int n = 2;; ++n) {
    if (!existe(es, final)) {
      auto m = es.mover_sem_substituir(temporario, final);
      if (!m)
        return Desfecho::falha(ErroNuvem::definitivo("Não foi possível dar o nome final: " + texto_local(m.erro())));
      if (*m == Movimento::movido) break;
    }
    if (n > kNomesLivresMaximo)
      return Desfecho::falha(ErroNuvem::definitivo("Não foi possível dar o nome final: nenhum nome livre"));
    final = nome_numerado(*pasta, radical, extensao, n, limite);
  }
  if (auto s = es.sincronizar_pasta(*pasta); !s)
    std::fprintf(stderr, "[nuvem] a pasta do download não foi descarregada: %s\n", texto_da_falha(s.erro()).c_str());
  // A name the disk could not take as it came is said on the row, with the path the file got.
  registrar_se_falhou(finalizar_transferencia(fila, t.id,
                                              {"concluida", verificacao, local, esperado, md5_comparado, "",
                                               nota_do_nome(*destino, relativo(t.local, final))},
                                              agora),
                      "o fim do download");
  return Desfecho::concluida();
}

}  // namespace zelt
