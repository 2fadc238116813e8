/*
 * Turns a list of chosen media and destinations into a new job in the journal. Each medium is
 * walked once by `VisitaDaCriacao`, which skips system items and leftover temporary files and
 * sorts each readable file into the listing or the unreadable list. `criar_trabalho` refuses to go
 * on if any medium has an unreadable item. It then counts the media already recorded that day, so
 * each new medium gets the next sequence number in its id. Last, it writes every row in one
 * transaction, and only after commit does it store the job's map of copies.
 */
#include "motor/criacao.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "motor/caminhada.hpp"
#include "motor/mapa_de_copias.hpp"
#include "motor/nomes.hpp"
#include "unidades/nomes.hpp"

namespace zelt::motor {

// The job id is built from the local second of `t` plus a 16-bit tag taken from its microseconds.
// At 14:03:07.123456 the microseconds are 123456, and 123456 % 65536 = 57920 = 0xe240, so the id
// ends "-140307-e240".
std::string id_do_trabalho(Instante t) {
  auto segundo = std::chrono::floor<std::chrono::seconds>(t);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t - segundo).count();
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(micros % 65536));
  return "T-" + formatar_local(t, "%Y%m%d-%H%M%S") + "-" + hex;
}

// Only ASCII letters and digits are kept, and lowercase letters move up by 32 to uppercase.
// Example: "ab-12cd…" yields "AB12", and the loop stops once four characters are taken.
std::string etiqueta_da_midia(std::string_view uuid, std::string_view id) {
  std::string_view fonte = uuid.empty() ? id : uuid;
  std::string r;
  for (char c : fonte) {
    if (r.size() == 4) break;
    bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digito = c >= '0' && c <= '9';
    if (letra || digito) r += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return r;
}

std::string id_da_midia(Instante t, long long sequencia, std::string_view uuid, std::string_view id) {
  char seq[24];
  // "%02lld" pads the sequence to at least two digits, so 5 gives "05" and 123 stays "123".
  std::snprintf(seq, sizeof seq, "%02lld", sequencia);
  return "C-" + formatar_local(t, "%Y%m%d") + "-" + seq + "-" + etiqueta_da_midia(uuid, id);
}

namespace {

struct ArquivoListado {
  std::string rel;
  std::int64_t bytes;
  std::int64_t mtime_ms;
};

struct Listagem {
  std::vector<std::string> pastas;
  std::vector<ArquivoListado> arquivos;
  std::vector<std::string> ilegiveis;
};

class VisitaDaCriacao : public VisitaDaCaminhada {
 public:
  VisitaDaCriacao(Es& es, Listagem& l, const EhItemDoSistema& do_sistema) : es_(es), l_(l), do_sistema_(do_sistema) {}

  // Returning `pular` keeps an item out of both the folder list and the file list, so it never
  // reaches the journal.
  Tratamento nome(std::string_view nome, const std::string&, bool na_raiz) override {
    if (do_sistema_(nome, na_raiz)) return Tratamento::pular;
    if (nome.ends_with(SUFIXO_TEMPORARIO)) return Tratamento::pular;  // a temporary file of an earlier copy
    return Tratamento::normal;
  }

  void pasta(const std::string& rel) override { l_.pastas.push_back(rel); }

  void arquivo(const std::string& rel, const std::string& caminho, const struct stat& st) override {
    // Every file must open for reading now, or the copy would fail later. Without blocking: an item
    // that became a FIFO since it was looked at must not hold the start (the copy finds it changed).
    auto fd = es_.abrir(caminho, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    // A file that cannot be opened is counted as unreadable, not listed; step 4 of
    // `criar_trabalho` then refuses the job.
    if (!fd) {
      l_.ilegiveis.push_back(rel);
      return;
    }
    (void)es_.fechar(*fd);
    // The size and mtime are taken from the walk's `stat`, not from the test opening. The
    // descriptor is opened only to prove the file can be read.
    l_.arquivos.push_back({rel, static_cast<std::int64_t>(st.st_size), mtime_ms(st)});
  }

  void ilegivel(const std::string& rel) override { l_.ilegiveis.push_back(rel); }

 private:
  Es& es_;
  Listagem& l_;
  const EhItemDoSistema& do_sistema_;
};

}  // namespace

Resultado<std::string> criar_trabalho(Es& es, Diario& diario, const EntradaDeCriacao& entrada, Instante t,
                                      const OpcoesDeCriacao& opcoes) {
  // 1.
  if (entrada.midias.empty() || entrada.destinos.empty()) return falha(TEXTO_SEM_MIDIA_OU_DESTINO);

  // 2. One instant for every id and time of the job.
  std::string id = id_do_trabalho(t);
  std::string criado = rfc3339_local(t);
  std::string dia = formatar_local(t, "%Y-%m-%d");

  // 3. List every medium, without any lock.
  EhItemDoSistema do_sistema = opcoes.do_sistema;
  // With no rule given, the visit falls back to `nome_ignorado`, so callers may leave `do_sistema`
  // empty.
  if (!do_sistema) do_sistema = [](std::string_view nome, bool na_raiz) { return nome_ignorado(nome, na_raiz); };
  std::vector<Listagem> listagens(entrada.midias.size());
  for (std::size_t i = 0; i < entrada.midias.size(); ++i) {
    VisitaDaCriacao v(es, listagens[i], do_sistema);
    caminhar(es, entrada.midias[i].caminho, v);
    // Sorting makes the rows of each medium go in by path order, whatever order the walk returned
    // them in. Ties on `rel` fall back to size and mtime.
    std::sort(listagens[i].pastas.begin(), listagens[i].pastas.end());
    std::sort(listagens[i].arquivos.begin(), listagens[i].arquivos.end(), [](auto& a, auto& b) {
      return std::tie(a.rel, a.bytes, a.mtime_ms) < std::tie(b.rel, b.bytes, b.mtime_ms);
    });
  }

  // 4. Nothing starts incomplete.
  for (std::size_t i = 0; i < entrada.midias.size(); ++i) {
    // Only the first medium with unreadable items is reported. The message gives how many there
    // are and names the first one; three unreadable items give "tem 3 item(ns)".
    auto& il = listagens[i].ilegiveis;
    if (il.empty()) continue;
    const std::string& nome = entrada.midias[i].nome_volume;
    return falha("«" + (nome.empty() ? std::string("unidade sem nome") : nome) + "» tem " + std::to_string(il.size()) +
                 " item(ns) que o app não consegue ler (ex.: " + texto_exibivel(il.front()) +
                 "). O backup não começa incompleto.");
  }

  // 5. Today's media so far.
  auto contagem = diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<long long> {
    // `criado` is stored as local RFC 3339 text, so its first ten characters are the day that
    // `dia` holds. This count runs in its own call to the journal, before the transaction opens.
    auto q = c.preparar("SELECT COUNT(*) FROM midias WHERE substr(criado,1,10)=?1");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, dia);
    auto l = q->passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    if (!*l) return falha(erro_no_diario(c.ultimo_erro()));
    return static_cast<long long>(q->inteiro(0));
  });
  if (!contagem) return falha(contagem.erro());

  // 6 and 7. The whole job in one transaction, rolled back on any failure (an exception included).
  Status gravado = diario.com_conexao([&](sqlite::Conexao& c) -> Status {
    // The job state's map of the copies, known here as the rows are written.
    auto mapa = std::make_shared<MapaDeCopias>();
    // Each entry pairs the rowid of a copy just inserted with the medium's index and the file's
    // size. `mapa->preencher` gets them only after commit, so a rolled-back job leaves no map
    // behind.
    std::vector<std::pair<std::int64_t, MapaDeCopias::Copia>> copias_escritas;
    auto tx = sqlite::Transacao::iniciar(c, "BEGIN");
    if (!tx) return falha(erro_no_diario(tx.erro()));
    // `passo` numbers every statement from 1, and the commit takes the last number. That lets
    // `antes_do_comando` fail the job at any chosen point.
    int passo = 0;
    auto antes = [&]() -> Status {
      ++passo;
      if (opcoes.antes_do_comando) {
        Status s = opcoes.antes_do_comando(passo);
        if (!s) return falha(erro_no_diario(s.erro()));
      }
      return {};
    };
    auto rodar = [&](sqlite::Comando& q) -> Status {
      if (auto s = antes(); !s) return s;
      if (auto r = q.executar(); !r) return falha(erro_no_diario(r.erro()));
      // The statement is reset after each run so the same prepared insert can be bound again in
      // the loops below.
      q.reiniciar();
      return {};
    };

    auto trabalho = c.preparar(
        "INSERT INTO trabalhos(id, criado, atualizado, estado, projeto_id, pasta_trabalho) "
        "VALUES(?1, ?2, ?2, 'interrompido', ?3, ?4)");
    auto destino = c.preparar("INSERT INTO destinos VALUES(?1,?2,?3,?4,?5,?6)");
    auto midia = c.preparar("INSERT INTO midias VALUES(?1,?2,?3,?4,?5,?6)");
    auto pasta = c.preparar("INSERT INTO pastas VALUES(?1,?2,?3)");
    auto arquivo = c.preparar("INSERT INTO arquivos VALUES(?1,?2,?3,?4,?5,NULL)");
    auto copia = c.preparar(
        "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) "
        "VALUES(?1,?2,?3,?4,'pendente',?5)");
    for (auto* q : {&trabalho, &destino, &midia, &pasta, &arquivo, &copia})
      if (!*q) return falha(erro_no_diario(q->erro()));

    trabalho->ligar(1, id).ligar(2, criado).ligar(3, entrada.projeto_id).ligar(4, entrada.pasta_trabalho);
    if (auto s = rodar(*trabalho); !s) return s;
    for (auto& d : entrada.destinos) {
      destino->ligar(1, id).ligar(2, d.destino_id).ligar(3, d.unidade_id).ligar(4, d.nome).ligar(5, d.caminho).ligar(
          6, d.relativo);
      if (auto s = rodar(*destino); !s) return s;
    }
    for (std::size_t i = 0; i < entrada.midias.size(); ++i) {
      auto& m = entrada.midias[i];
      mapa->origens.push_back(m.id);
      auto& [n_arquivos, n_bytes] = mapa->arquivos[m.id];
      midia->ligar(1, id).ligar(2, m.id).ligar(3, m.nome_volume).ligar(4, m.apelido);
      // The sequence goes on from the day's count. If three media were recorded today, the second
      // medium here (i = 1) gets 3 + 1 + 1 = 5.
      midia->ligar(5, id_da_midia(t, contagem.valor() + static_cast<long long>(i) + 1, m.uuid, m.id)).ligar(6, criado);
      if (auto s = rodar(*midia); !s) return s;
      for (auto& rel : listagens[i].pastas) {
        pasta->ligar(1, id).ligar(2, m.id).ligar(3, rel);
        if (auto s = rodar(*pasta); !s) return s;
      }
      for (auto& a : listagens[i].arquivos) {
        arquivo->ligar(1, id).ligar(2, m.id).ligar(3, a.rel).ligar(4, a.bytes).ligar(5, a.mtime_ms);
        if (auto s = rodar(*arquivo); !s) return s;
        ++n_arquivos;
        n_bytes += a.bytes;
        // One pending copy row is written per file and destination. With 10 files and 2
        // destinations, that is 20 rows and 20 entries in `copias_escritas`.
        for (auto& d : entrada.destinos) {
          copia->ligar(1, id).ligar(2, m.id).ligar(3, a.rel).ligar(4, d.destino_id).ligar(5, criado);
          if (auto s = rodar(*copia); !s) return s;
          copias_escritas.push_back({c.ultimo_rowid(), {static_cast<std::int32_t>(i), a.bytes}});
        }
      }
    }
    if (auto s = antes(); !s) return s;
    if (auto r = tx->confirmar(); !r) return falha(erro_no_diario(r.erro()));
    mapa->preencher(copias_escritas);
    // The map is stored only once the commit has succeeded.
    guardar_mapa_de_copias(diario, id, std::move(mapa));
    return {};
  });
  if (!gravado) return falha(gravado.erro());
  return id;
}

}  // namespace zelt::motor
