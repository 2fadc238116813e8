// Figures of the safety copies: one verified copy (VACUUM INTO, verification on its own connection,
// flush, two device-read digests, sidecar) of a studio database with 5,000 project documents and
// 200 attachments, against the command-line tool's VACUUM INTO plus sha256sum of the same database
// in the same run; then the first copy of the 200 attachment files.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "banco/abrir_banco.hpp"
#include "banco/documentos.hpp"
#include "comum/sha256.hpp"
#include "copias/copia.hpp"

using namespace zelt;
namespace fs = std::filesystem;

namespace {

// Milliseconds from `t0` to now on the steady clock, which wall-clock changes do not move.
double ms_desde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Every failed step ends the run here with exit status 1, so no figure is printed after a failure
// and the remove_all at the end is skipped.
[[noreturn]] void parar(const std::string& texto) {
  std::fprintf(stderr, "bench copias: %s\n", texto.c_str());
  std::exit(1);
}

// A project document of about 2 KB, like the main interface writes.
json projeto(int i) {
  json etapas = json::array();
  // Six steps with alternating done flags and dates "2026-03-01" to "2026-03-06" (k + 1 gives one
  // digit each), so every document has the same shape and about the same size.
  for (int k = 0; k < 6; ++k)
    etapas.push_back({{"etapa", "etapa-" + std::to_string(k)}, {"feito", k % 2 == 0}, {"em", "2026-03-0" + std::to_string(k + 1)}});
  json parcelas = json::array();
  for (int k = 0; k < 3; ++k)
    parcelas.push_back({{"valor", 1500 + k * 250}, {"vence", "2026-0" + std::to_string(k + 4) + "-10"}, {"pago", k == 0}});
  return {{"id", "2026-03-14-casamento-" + std::to_string(i)},
          {"cliente", {{"nome", "Cliente " + std::to_string(i)}, {"email", "cliente" + std::to_string(i) + "@exemplo.com"}, {"telefone", "+55 11 90000-0000"}}},
          {"evento", {{"data", "2026-03-14"}, {"local", "Salão de festas da rua " + std::to_string(i)}, {"tipo", "casamento"}}},
          {"etapas", etapas},
          {"parcelas", parcelas},
          {"notas", std::string(600, 'n')},
          {"historico", json::array({{{"em", "2026-01-01T10:00:00.000Z"}, {"texto", "Projeto criado"}}})}};
}

// Runs a shell-free argument vector and waits for it.
double rodar(const std::vector<std::string>& argv) {
  // A null-terminated argument array for execvp; the pointers point into `argv`'s strings, which
  // outlive the child's start.
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  // The timer starts before fork, so each figure includes process start-up. The child sends only
  // stdout to /dev/null, so sha256sum's digest stays out of the printed figures while errors still
  // show. If execvp cannot start the program, exit code 127 makes the parent stop.
  pid_t pid = fork();
  if (pid == 0) {
    int nulo = ::open("/dev/null", O_WRONLY);
    if (nulo >= 0) dup2(nulo, 1);
    execvp(a[0], a.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) parar(argv[0] + " falhou");
  return ms_desde(t0);
}

}  // namespace

int main() {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer.
  std::string modelo = (fs::temp_directory_path() / "zelt-bench-copias-XXXXXX").string();
  if (mkdtemp(modelo.data()) == nullptr) parar("mkdtemp");
  const fs::path pasta = modelo;

  auto aberto = abrir_banco(pasta.string());
  if (!aberto) parar(aberto.erro());
  sqlite::Conexao c = std::move(aberto).valor();
  // One transaction covers all 5,000 documents and 200 rows, so the setup does not commit once per
  // statement.
  if (!c.executar("BEGIN")) parar("BEGIN");
  for (int i = 0; i < 5000; ++i)
    if (auto r = gravar_documento(c, "projetos", "p" + std::to_string(i), projeto(i)); !r) parar(r.erro());
  fs::create_directories(pasta / "arquivos");
  for (int i = 0; i < 200; ++i) {
    // Each attachment is a label plus 20,000 copies of a letter cycling through a–z. The label
    // makes every content distinct, so the 200 hex-digest names differ even where the letter
    // repeats (i and i + 26).
    std::string conteudo = "comprovante " + std::to_string(i) + std::string(20000, static_cast<char>('a' + i % 26));
    std::string id = hex_minusculo(sha256(conteudo));
    std::ofstream(pasta / "arquivos" / id, std::ios::binary) << conteudo;
    std::string sql = "INSERT INTO arquivos VALUES ('" + id + "', 'comprovante.pdf', 'application/pdf', " +
                      std::to_string(conteudo.size()) + ", '" + id + "', 'arquivos/" + id + "', '2026-01-01T10:00:00-03:00')";
    if (!c.executar(sql.c_str())) parar("INSERT arquivos");
  }
  if (!c.executar("COMMIT")) parar("COMMIT");
  // TRUNCATE moves the write-ahead log into dados.sqlite and empties the log, so the size read
  // next counts all the data.
  if (!c.executar("PRAGMA wal_checkpoint(TRUNCATE)")) parar("checkpoint");
  const auto tamanho_banco = fs::file_size(pasta / "dados.sqlite");

  // Best of three for each side, alternating, so that both meet the same cache and load.
  double melhor_copia = 1e18, melhor_base = 1e18;
  std::uint64_t bytes_copia = 0;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto f = criar_copia(*es_do_sistema(), c, pasta.string(), MotivoCopia::manual);
    double ms = ms_desde(t0);
    if (!f) parar(f.erro());
    bytes_copia = f->tamanho;
    melhor_copia = std::min(melhor_copia, ms);

    // Each round writes its own target file, because SQLite's VACUUM INTO refuses a target that
    // already exists and is not empty.
    const std::string destino = (pasta / ("base-" + std::to_string(i) + ".sqlite")).string();
    double base = rodar({"sqlite3", (pasta / "dados.sqlite").string(), "VACUUM INTO '" + destino + "'"});
    base += rodar({"sha256sum", destino});
    melhor_base = std::min(melhor_base, base);
  }
  std::printf("copias_banco_bytes: %llu B\n", static_cast<unsigned long long>(tamanho_banco));
  std::printf("copias_copia_bytes: %llu B\n", static_cast<unsigned long long>(bytes_copia));
  std::printf("copias_criar_copia: %.1f ms\n", melhor_copia);
  std::printf("copias_base_vacuum_sha256sum: %.1f ms\n", melhor_base);
  // Above 1 the copy is slower than the baseline. For example, 120 ms against 60 ms prints 2.00 x.
  std::printf("copias_razao_criar_copia_base: %.2f x\n", melhor_copia / melhor_base);

  auto t0 = std::chrono::steady_clock::now();
  auto anexos = copiar_anexos(*es_do_sistema(), (pasta / "arquivos").string(), (pasta / "copias" / "arquivos").string());
  double ms_anexos = ms_desde(t0);
  // The target folder starts empty, so the first pass must report all 200 files as new. The second
  // pass times the same call with every file already in place.
  if (!anexos || anexos->novos != 200) parar("copiar_anexos");
  std::printf("copias_anexos_200_primeira_vez: %.1f ms\n", ms_anexos);
  t0 = std::chrono::steady_clock::now();
  anexos = copiar_anexos(*es_do_sistema(), (pasta / "arquivos").string(), (pasta / "copias" / "arquivos").string());
  std::printf("copias_anexos_200_ja_copiados: %.1f ms\n", ms_desde(t0));

  c.fechar();
  fs::remove_all(pasta);
  return 0;
}
