#include "motor/criacao.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "motor/caminhada.hpp"
#include "motor/mapa_de_copias.hpp"
#include "motor/nomes.hpp"
#include "motor/sql.hpp"
#include "unidades/nomes.hpp"

namespace zelt::motor {

std::string id_do_trabalho(Instante t) {
  auto segundo = std::chrono::floor<std::chrono::seconds>(t);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t - segundo).count();
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(micros % 65536));
  return "T-" + formatar_local(t, "%Y%m%d-%H%M%S") + "-" + hex;
}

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
  VisitaDaCriacao(Listagem& l, const EhItemDoSistema& do_sistema) : l_(l), do_sistema_(do_sistema) {}

  Tratamento nome(std::string_view nome, const std::string&, bool na_raiz) override {
    if (do_sistema_(nome, na_raiz)) return Tratamento::pular;
    if (nome.ends_with(SUFIXO_TEMPORARIO)) return Tratamento::pular;  // a temporary file of an earlier copy
    return Tratamento::normal;
  }

  void pasta(const std::string& rel) override { l_.pastas.push_back(rel); }

  void arquivo(const std::string& rel, const std::string& caminho, const struct stat& st) override {
    // Every file must open for reading now, or the copy would fail later.
    int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      l_.ilegiveis.push_back(rel);
      return;
    }
    ::close(fd);
    l_.arquivos.push_back({rel, static_cast<std::int64_t>(st.st_size), mtime_ms(st)});
  }

  void ilegivel(const std::string& rel) override { l_.ilegiveis.push_back(rel); }

 private:
  Listagem& l_;
  const EhItemDoSistema& do_sistema_;
};

// Rolls the open transaction back unless it was committed, also when an exception leaves.
struct Transacao {
  explicit Transacao(sqlite3* db) : db_(db) {}
  ~Transacao() {
    if (aberta) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3* db_;
  bool aberta = false;
};

}  // namespace

Resultado<std::string> criar_trabalho(Diario& diario, const EntradaDeCriacao& entrada, const OpcoesDeCriacao& opcoes) {
  // 1.
  if (entrada.midias.empty() || entrada.destinos.empty()) return falha(TEXTO_SEM_MIDIA_OU_DESTINO);

  // 2. One instant for every id and time of the job.
  Instante t = opcoes.relogio ? opcoes.relogio() : instante_atual();
  std::string id = id_do_trabalho(t);
  std::string criado = rfc3339_local(t);
  std::string dia = formatar_local(t, "%Y-%m-%d");

  // 3. List every medium, without any lock.
  EhItemDoSistema do_sistema = opcoes.do_sistema;
  if (!do_sistema) do_sistema = [](std::string_view nome, bool na_raiz) { return nome_ignorado(nome, na_raiz); };
  std::vector<Listagem> listagens(entrada.midias.size());
  for (std::size_t i = 0; i < entrada.midias.size(); ++i) {
    VisitaDaCriacao v(listagens[i], do_sistema);
    caminhar(entrada.midias[i].caminho, v);
    std::sort(listagens[i].pastas.begin(), listagens[i].pastas.end());
    std::sort(listagens[i].arquivos.begin(), listagens[i].arquivos.end(), [](auto& a, auto& b) {
      return std::tie(a.rel, a.bytes, a.mtime_ms) < std::tie(b.rel, b.bytes, b.mtime_ms);
    });
  }

  // 4. Nothing starts incomplete.
  for (std::size_t i = 0; i < entrada.midias.size(); ++i) {
    auto& il = listagens[i].ilegiveis;
    if (il.empty()) continue;
    const std::string& nome = entrada.midias[i].nome_volume;
    return falha("«" + (nome.empty() ? std::string("unidade sem nome") : nome) + "» tem " + std::to_string(il.size()) +
                 " item(ns) que o app não consegue ler (ex.: " + texto_exibivel(il.front()) +
                 "). O backup não começa incompleto.");
  }

  // 5. Today's media so far.
  auto contagem = diario.com_conexao([&](sqlite3* db) -> Resultado<long long> {
    Consulta q(db, "SELECT COUNT(*) FROM midias WHERE substr(criado,1,10)=?1");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, dia);
    if (q.passo() != SQLITE_ROW) return falha(erro_no_diario(q.erro()));
    return static_cast<long long>(q.col_inteiro(0));
  });
  if (!contagem) return falha(contagem.erro());

  // 6 and 7. The whole job in one transaction.
  Status gravado = diario.com_conexao([&](sqlite3* db) -> Status {
    // The job state's map of the copies, known here as the rows are written.
    auto mapa = std::make_shared<MapaDeCopias>();
    std::vector<std::pair<std::int64_t, MapaDeCopias::Copia>> copias_escritas;
    Transacao tx(db);
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return falha(erro_no_diario(sqlite3_errmsg(db)));
    tx.aberta = true;
    int passo = 0;
    auto antes = [&]() -> Status {
      ++passo;
      if (opcoes.antes_do_comando) {
        Status s = opcoes.antes_do_comando(passo);
        if (!s) return falha(erro_no_diario(s.erro()));
      }
      return {};
    };
    auto rodar = [&](Consulta& q) -> Status {
      if (auto s = antes(); !s) return s;
      if (q.passo() != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
      q.reiniciar();
      return {};
    };

    Consulta trabalho(db,
                      "INSERT INTO trabalhos(id, criado, atualizado, estado, projeto_id, pasta_trabalho) "
                      "VALUES(?1, ?2, ?2, 'interrompido', ?3, ?4)");
    Consulta destino(db, "INSERT INTO destinos VALUES(?1,?2,?3,?4,?5,?6)");
    Consulta midia(db, "INSERT INTO midias VALUES(?1,?2,?3,?4,?5,?6)");
    Consulta pasta(db, "INSERT INTO pastas VALUES(?1,?2,?3)");
    Consulta arquivo(db, "INSERT INTO arquivos VALUES(?1,?2,?3,?4,?5,NULL)");
    Consulta copia(db,
                   "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) "
                   "VALUES(?1,?2,?3,?4,'pendente',?5)");
    for (Consulta* q : {&trabalho, &destino, &midia, &pasta, &arquivo, &copia})
      if (!q->ok()) return falha(erro_no_diario(q->erro()));

    trabalho.texto(1, id).texto(2, criado).texto(3, entrada.projeto_id).texto(4, entrada.pasta_trabalho);
    if (auto s = rodar(trabalho); !s) return s;
    for (auto& d : entrada.destinos) {
      destino.texto(1, id).texto(2, d.destino_id).texto(3, d.unidade_id).texto(4, d.nome).texto(5, d.caminho).texto(
          6, d.relativo);
      if (auto s = rodar(destino); !s) return s;
    }
    for (std::size_t i = 0; i < entrada.midias.size(); ++i) {
      auto& m = entrada.midias[i];
      mapa->origens.push_back(m.id);
      auto& [n_arquivos, n_bytes] = mapa->arquivos[m.id];
      midia.texto(1, id).texto(2, m.id).texto(3, m.nome_volume).texto(4, m.apelido);
      midia.texto(5, id_da_midia(t, contagem.valor() + static_cast<long long>(i) + 1, m.uuid, m.id)).texto(6, criado);
      if (auto s = rodar(midia); !s) return s;
      for (auto& rel : listagens[i].pastas) {
        pasta.texto(1, id).texto(2, m.id).texto(3, rel);
        if (auto s = rodar(pasta); !s) return s;
      }
      for (auto& a : listagens[i].arquivos) {
        arquivo.texto(1, id).texto(2, m.id).texto(3, a.rel).inteiro(4, a.bytes).inteiro(5, a.mtime_ms);
        if (auto s = rodar(arquivo); !s) return s;
        ++n_arquivos;
        n_bytes += a.bytes;
        for (auto& d : entrada.destinos) {
          copia.texto(1, id).texto(2, m.id).texto(3, a.rel).texto(4, d.destino_id).texto(5, criado);
          if (auto s = rodar(copia); !s) return s;
          copias_escritas.push_back({sqlite3_last_insert_rowid(db), {static_cast<std::int32_t>(i), a.bytes}});
        }
      }
    }
    if (auto s = antes(); !s) return s;
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return falha(erro_no_diario(sqlite3_errmsg(db)));
    tx.aberta = false;
    mapa->preencher(copias_escritas);
    guardar_mapa_de_copias(diario, id, std::move(mapa));
    return {};
  });
  if (!gravado) return falha(gravado.erro());
  return id;
}

}  // namespace zelt::motor
