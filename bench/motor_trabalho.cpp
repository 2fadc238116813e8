// Figures of the backup journal: creating a job of 20,000 files on two destinations (one commit)
// against the bare walk of the same medium, and building the state of that job and of a job of
// 100,000 files against the 200 ms period of the progress events.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "motor/andamento.hpp"
#include "motor/criacao.hpp"
#include "motor/leitura.hpp"
#include "unidades/nomes.hpp"

using namespace zelt;
using namespace zelt::motor;
namespace fs = std::filesystem;

namespace {

// Milliseconds elapsed since t0 on the steady clock, kept as a fraction so sub-millisecond states
// still show.
double ms_desde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Makes n small files under raiz/DCIM, a thousand per folder: i = 0..999 go to 100CANON, i = 1000
// starts 101CANON, so 20,000 files fill 100CANON to 119CANON; each file holds its own index as
// text.
void planta_arquivos(const fs::path& raiz, int n) {
  for (int i = 0; i < n; ++i) {
    fs::path pasta = raiz / "DCIM" / (std::to_string(100 + i / 1000) + "CANON");
    // The folder is made at the first index of each thousand, before any file in it is written, so
    // the loop must start at a multiple of 1000.
    if (i % 1000 == 0) fs::create_directories(pasta);
    std::ofstream(pasta / ("IMG_" + std::to_string(i) + ".JPG")) << i;
  }
}

// The first call reads the job's copy map; the later ones, as the progress ticker makes them, reuse it.
double tempo_do_estado(Diario& d, const std::string& id, double* primeira) {
  // One AndamentoBackup is passed to all five calls, so calls two to five see what the first left
  // in it.
  AndamentoBackup andamento;
  // Start value for the minimum; with five rounds it is always replaced by one of calls two to
  // five.
  auto melhor = 1e18;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto e = estado_do_trabalho(d, id, andamento, [] { return std::chrono::steady_clock::now(); });
    double ms = ms_desde(t0);
    // Any failure ends the whole run rather than timing a partial state.
    if (!e) {
      std::fprintf(stderr, "%s\n", e.erro().c_str());
      std::exit(1);
    }
    if (i == 0) *primeira = ms;
    else melhor = std::min(melhor, ms);
  }
  return melhor;
}

}  // namespace

int main() {
  std::string modelo = (fs::temp_directory_path() / "zelt-bench-motor-XXXXXX").string();
  if (mkdtemp(modelo.data()) == nullptr) return 1;
  fs::path base = modelo;
  auto d = abrir_diario_no_arquivo((base / NOME_DO_DIARIO).string());
  if (!d) return 1;

  // The walk is timed alone as the baseline; its file count is printed at the end.
  planta_arquivos(base / "cartao", 20000);
  auto t0 = std::chrono::steady_clock::now();
  auto leitura = ler_conteudo(*es_do_sistema(), "v-1", (base / "cartao").string(),
                              [](std::string_view n, bool raiz) { return nome_ignorado(n, raiz); });
  double caminhada = ms_desde(t0);

  EntradaDeCriacao e{"p", "Pasta", {{"v-1", "3F2A91C4", (base / "cartao").string(), "CARTAO", ""}},
                     {{"d-1", "v-2", "HD 1", "/media/hd1/B", "B"}, {"d-2", "v-3", "HD 2", "/media/hd2/B", "B"}}};
  t0 = std::chrono::steady_clock::now();
  // One commit for 20,000 files times two destinations; its time is set against the walk's.
  auto id = criar_trabalho(*es_do_sistema(), **d, e, instante_atual());
  double criacao = ms_desde(t0);
  if (!id) {
    std::fprintf(stderr, "%s\n", id.erro().c_str());
    return 1;
  }
  std::printf("caminhada_20000_arquivos: %.1f ms\n", caminhada);
  std::printf("criar_trabalho_20000x2: %.1f ms\n", criacao);
  std::printf("criar_trabalho_sobre_caminhada: %.2f x\n", criacao / caminhada);
  double primeira = 0;
  double estado20 = tempo_do_estado(**d, *id, &primeira);
  std::printf("estado_do_trabalho_20000x2_primeira: %.2f ms\n", primeira);
  std::printf("estado_do_trabalho_20000x2: %.2f ms\n", estado20);
  // The share of one progress period the state takes: 4 ms gives 0.0200 x.
  std::printf("estado_20000x2_sobre_periodo_200ms: %.4f x\n", estado20 / 200.0);

  // 100,000 files on two destinations, planted straight into the journal as a job under way: 40% verified,
  // a few written, about 0.1% failed, the rest pending.
  auto d2 = abrir_diario_no_arquivo((base / "grande.sqlite").string());
  if (!d2) return 1;
  (void)(*d2)->com_conexao([](sqlite::Conexao& c) -> Status {
    // bytes is i*1000, odd i on v-1 and even on v-2, and every file gets one copy per destination
    // (200,000 rows); i below 40,000 is verified, i 40,000..40,009 written, other multiples of 997
    // failed, the rest pending, the first matching WHEN deciding.
    return c.executar(
        "BEGIN;"
        "INSERT INTO trabalhos VALUES('T-g','2026-01-01T00:00:00-03:00','x','interrompido','','p');"
        "INSERT INTO midias VALUES('T-g','v-1','A','','C-1','x'),('T-g','v-2','B','','C-2','x');"
        "INSERT INTO destinos VALUES('T-g','d-1','v-9','HD','/m','m'),('T-g','d-2','v-8','HD','/n','n');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
        "INSERT INTO arquivos SELECT 'T-g', CASE WHEN i%2 THEN 'v-1' ELSE 'v-2' END, printf('DCIM/%06d.JPG',i), "
        "i*1000, 0, NULL FROM n;"
        "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, erro, atualizado) "
        "SELECT trabalho, origem_id, rel, d, CASE WHEN bytes < 40000000 THEN 'verificado' WHEN bytes < 40010000 "
        "THEN 'gravado' WHEN bytes % 997000 = 0 THEN 'falhou' ELSE 'pendente' END, 'x', 'x' "
        "FROM arquivos, (SELECT 'd-1' AS d UNION ALL SELECT 'd-2');"
        "COMMIT;");
  });
  // primeira is overwritten with the first call on the large job.
  double estado100 = tempo_do_estado(**d2, "T-g", &primeira);
  std::printf("estado_do_trabalho_100000x2_primeira: %.2f ms\n", primeira);
  std::printf("estado_do_trabalho_100000x2: %.2f ms\n", estado100);
  std::printf("estado_100000x2_sobre_periodo_200ms: %.4f x\n", estado100 / 200.0);
  std::printf("arquivos_lidos: %llu\n", static_cast<unsigned long long>(leitura.arquivos));

  // Both journals are closed before the folder holding their files is removed.
  d.valor().reset();
  d2.valor().reset();
  fs::remove_all(base);
  return 0;
}
