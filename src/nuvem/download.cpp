#include "nuvem/download.hpp"

#include <fcntl.h>

#include <cstdio>
#include <vector>

#include "comum/sha256.hpp"
#include "nuvem/envio.hpp"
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

// Where a download goes: its folder (the chosen one and the folders of `rel`, each a plain name that
// fits the disk, a name taken by a file leading to the first free or folder name "x (2)", "x (3)"…),
// its final name (cut to fit when it does not), and whether a name had to be cut.
struct Destino {
  std::string pasta;
  std::string nome;
  bool cortado = false;
};

std::optional<Destino> destino_do_download(Es& es, const Transferencia& t) {
  if (t.local.empty() || t.local.front() != '/' || t.local.find('\0') != std::string::npos) return std::nullopt;
  if (!componente_valido(t.nome)) return std::nullopt;
  const std::uint64_t limite = es.limite_de_nome(t.local);
  Destino d;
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
    const std::string curto = nome_que_cabe(c, limite);
    d.cortado = d.cortado || curto != c;
    std::string pasta = juntar_caminho(d.pasta, curto);
    auto [radical, extensao] = radical_e_extensao(curto);
    for (int n = 2; n <= kNomesLivresMaximo; ++n) {
      auto md = es.metadados(pasta, true);
      if (!md || S_ISDIR(md->st_mode)) break;
      pasta = nome_numerado(d.pasta, radical, extensao, n, limite);
    }
    d.pasta = std::move(pasta);
  }
  d.nome = nome_que_cabe(t.nome, limite);
  d.cortado = d.cortado || d.nome != t.nome;
  return d;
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

std::optional<std::string> temporario_do_download(Es& es, const Transferencia& t) {
  auto d = destino_do_download(es, t);
  if (!d) return std::nullopt;
  return arquivo_temporario(d->pasta, d->nome, t.id, es.limite_de_nome(t.local));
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

  // 1. The destination folder, every name in it a plain one that fits the disk.
  auto destino = destino_do_download(es, t);
  if (!destino)
    return Desfecho::falha(ErroNuvem::definitivo("Nome de arquivo ou pasta inválido vindo do Google Drive."));
  const std::string* pasta = &destino->pasta;
  if (auto c = es.criar_pastas(*pasta, 0777); !c)
    return Desfecho::falha(ErroNuvem::definitivo("Não foi possível criar a pasta local: " + texto_local(c.erro())));
  const std::uint64_t limite = es.limite_de_nome(t.local);
  const std::string temporario = arquivo_temporario(*pasta, destino->nome, t.id, limite);
  auto descartar_temporario = [&] {
    if (auto r = es.remover(temporario); !r && r.erro().numero != ENOENT)
      std::fprintf(stderr, "[nuvem] o arquivo temporário não foi apagado: %s\n", texto_da_falha(r.erro()).c_str());
  };
  auto mudou_no_drive = [&] {
    descartar_temporario();
    return Desfecho::falha(ErroNuvem::definitivo(kTextoMudouNoDrive));
  };

  // 2. What Google holds now: a file that changed since it was queued is not pieced together from two
  //    versions; a size the queue did not know is learnt here.
  auto item = provedor.consultar_item(t.remoto_id);
  if (!item) return Desfecho::falha(item.erro());
  std::optional<std::uint64_t> total;
  if (t.bytes > 0) total = static_cast<std::uint64_t>(t.bytes);
  if (item->tamanho) {
    if (total && *total != *item->tamanho) return mudou_no_drive();
    total = *item->tamanho;
    if (t.bytes <= 0 && *total > 0)
      registrar_se_falhou(gravar_tamanho(fila, t.id, static_cast<std::int64_t>(*total)), "o tamanho");
  }
  if (!t.sha_remoto.empty() && item->sha256 && *item->sha256 != t.sha_remoto) return mudou_no_drive();
  std::string esperado = t.sha_remoto.empty() ? item->sha256.value_or("") : t.sha_remoto;

  // 3. The part an earlier attempt left. Without a known size nothing can be resumed.
  std::uint64_t p = 0;
  if (auto md = es.metadados(temporario, false); md && S_ISREG(md->st_mode)) {
    p = static_cast<std::uint64_t>(md->st_size);
    if (!total || p > *total) {
      descartar_temporario();
      p = 0;
    }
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

  // 4. The rest of the file.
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
    auto fluxo = provedor.baixar(t.remoto_id, p, interromper);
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
        (void)arquivo.fechar();
        return mudou_no_drive();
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

  // 5. On the device before it counts.
  if (auto s = es.sincronizar(arquivo.fd()); !s) return Desfecho::falha(ErroNuvem::definitivo(texto_local(s.erro())));
  if (auto f = arquivo.fechar(); !f) return Desfecho::falha(ErroNuvem::definitivo(texto_local(f.erro())));
  if (total && p != *total)
    return Desfecho::falha(ErroNuvem::temporario("download incompleto (" + std::to_string(p) + " de " +
                                                 std::to_string(*total) + " bytes); continua de onde parou"));
  if (!total) registrar_se_falhou(gravar_tamanho(fila, t.id, static_cast<std::int64_t>(p)), "o tamanho");

  // 6. Compared with Google's checksum, asked again when it had none.
  const std::string local = hex_minusculo(soma.finalizar());
  if (esperado.empty()) {
    if (auto de_novo = provedor.consultar_item(t.remoto_id); de_novo && de_novo->sha256) esperado = *de_novo->sha256;
  }
  const Instante agora = motor.agora();
  if (!esperado.empty() && esperado != local) {
    descartar_temporario();
    registrar_se_falhou(
        finalizar_transferencia(fila, t.id, {"erro", "divergente", local, esperado, "", "", kTextoBaixadoDiferente},
                                agora),
        "o fim do download");
    return Desfecho::concluida();
  }

  // 7. The final name, or a free one; nothing that stands at a name is ever replaced.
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
  // A name cut to fit the disk is said on the row, with the path the file got.
  std::string nota;
  if (destino->cortado) nota = "Nome longo demais para este disco; salvo como «" + relativo(t.local, final) + "».";
  registrar_se_falhou(finalizar_transferencia(fila, t.id,
                                              {"concluida", esperado.empty() ? "sem_verificacao" : "verificado", local,
                                               esperado, "", "", nota},
                                              agora),
                      "o fim do download");
  return Desfecho::concluida();
}

}  // namespace zelt
