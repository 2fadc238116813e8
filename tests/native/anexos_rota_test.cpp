// The asset route: attachments under "/_blob/", the page table for everything else, "/index.html" never.
#include <gtest/gtest.h>

#include "anexos_apoio.hpp"
#include "app/rota_recursos.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::anexos::bytes_de;
using teste::anexos::Estudio;

// A Brotli stream holding `s` in one uncompressed meta-block (at most 65,536 bytes): window bits
// "0" (16), ISLAST 0, MNIBBLES 4, MLEN-1 in 16 bits, ISUNCOMPRESSED 1, padding, the bytes, then an
// empty last meta-block.
std::vector<unsigned char> brotli_sem_compressao(const std::string& s) {
  // The low four bits stay zero (window bit, ISLAST and the two MNIBBLES bits), MLEN-1 fills bits
  // 4 to 19 and bit 20 is ISUNCOMPRESSED. For the 14-byte "tabela:/p.html" this is 13 << 4 | 1 <<
  // 20, written below as 0xD0, 0x00, 0x10. `s` must be nonempty, so that MLEN-1 fits its 16 bits.
  std::uint32_t bits = (static_cast<std::uint32_t>(s.size() - 1) << 4) | (1u << 20);
  // The 21 header bits go out as three little-endian bytes; the three high bits left over are the
  // zero padding up to the byte boundary.
  std::vector<unsigned char> r = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits >> 16)};
  r.insert(r.end(), s.begin(), s.end());
  // ISLAST and ISLASTEMPTY both set, which closes the stream.
  r.push_back(0x03);
  return r;
}

// Yields the value of the first header whose name equals `nome` exactly, case included, or nullopt
// when no header has that name.
std::optional<std::string> cabecalho(const RespostaHttp& r, const std::string& nome) {
  for (auto& [n, v] : r.cabecalhos)
    if (n == nome) return v;
  return std::nullopt;
}

// The response body as text, so it can be compared with the expected strings.
std::string corpo(const RespostaHttp& r) { return {r.corpo.begin(), r.corpo.end()}; }

// A page table that also holds keys the route must never take from it.
struct TabelaFalsa {
  std::vector<std::string> caminhos;
  std::vector<std::vector<unsigned char>> fluxos;
  // Each Entrada points into `caminhos` and `fluxos`. Both vectors are filled before any pointer
  // is taken and never grow afterwards, so those pointers stay valid.
  std::vector<gerado::Entrada> entradas;
  std::unique_ptr<RecursosEmbutidos> recursos;
  ContextoApp contexto;

  explicit TabelaFalsa(const std::string& id_qualquer) {
    // Sorted by path, as the generated table is.
    caminhos = {"/_blob", "/_blob/", "/_blob/" + id_qualquer, "/index.html", "/p.html"};
    for (auto& c : caminhos) fluxos.push_back(brotli_sem_compressao("tabela:" + c));
    for (std::size_t i = 0; i < caminhos.size(); ++i)
      entradas.push_back({caminhos[i].c_str(), fluxos[i].data(), fluxos[i].size()});
    // The fake table owns nothing itself; it only reads through the pointers held in `entradas`.
    recursos = std::make_unique<RecursosEmbutidos>(entradas, std::span<const char* const>());
    contexto = gerar_contexto(RecursosEmbutidos::do_programa());
    // The context keeps the program's generated settings but serves pages from the fake table, so
    // `recursos` must outlive every use of `contexto`.
    contexto.recursos = recursos.get();
  }
};

TEST(AnexosRota, TabelaDeCaminhos) {
  Estudio e;
  const std::string pdf = "%PDF-1.7\n% contrato\n";
  auto a = e.guardar(bytes_de(pdf));
  ASSERT_TRUE(a);
  auto b = e.guardar(bytes_de("GIF89a sera alterado"));
  ASSERT_TRUE(b);
  // The vault file of `b` gets its first byte changed, at the same size, so its content no longer
  // matches its id. Write permission is added first so that the overwrite succeeds.
  std::string alterado = teste::ler_arquivo(e.cofre() / b->id);
  alterado[0] = 'g';
  fs::permissions(e.cofre() / b->id, fs::perms::owner_write, fs::perm_options::add);
  teste::escrever_arquivo(e.cofre() / b->id, alterado);
  std::string nao_guardado = sha256_hex(bytes_de("nunca"));

  // The fake table holds the never-stored id as a page key. A 404 for it shows that the route does
  // not fall back to the table under "/_blob/".
  TabelaFalsa t(nao_guardado);
  std::string pasta = e.str();
  // The lambda holds its own copy of the path, so the route can ask for the folder at any time
  // while `e` lives.
  RecursosComAnexos rota(t.contexto, [pasta] { return std::optional<std::string>(pasta); }, *es_do_sistema());

  struct Caso {
    std::string caminho;
    int status;
    std::string corpo;  // when found
  } casos[] = {
      {"/_blob/" + a->id, 200, pdf},
      {"/_blob/" + b->id, 404, ""},           // changed on disk
      {"/_blob/" + nao_guardado, 404, ""},    // the table has this key: never asked
      {"/_blob/", 404, ""},                   // empty id: never asked either
      {"/_blob/" + a->id.substr(0, 63), 404, ""},
      {"/_blob/" + a->id + "/", 404, ""},
      {"/_blob/../dados.sqlite", 404, ""},
      {"/_blob", 200, "tabela:/_blob"},      // no final slash: a page key like any other
      {"/_BLOB/" + a->id, 404, ""},
      {"/index.html", 404, ""},
      {"/p.html", 200, "tabela:/p.html"},
      {"/P.html", 404, ""},
      {"/nada", 404, ""},
  };
  // Bodies are compared only for the expected 200 answers; the body of a 404 is left unchecked.
  for (const auto& c : casos) {
    auto r = rota.servir(c.caminho);
    EXPECT_EQ(r.status, c.status) << c.caminho;
    if (c.status == 200) {
      EXPECT_EQ(corpo(r), c.corpo) << c.caminho;
    }
  }

  auto anexo = rota.servir("/_blob/" + a->id);
  // An attachment answer has exactly these three headers in this order. The type comes from the
  // "%PDF" signature, and no page headers are added.
  EXPECT_EQ(anexo.cabecalhos, (std::vector<std::pair<std::string, std::string>>{
                                  {"Content-Type", "application/pdf"},
                                  {"X-Content-Type-Options", "nosniff"},
                                  {"Content-Security-Policy", "sandbox; default-src 'none'"}}));
  auto pagina = rota.servir("/p.html");
  // Pages take their type and their policy from the context, unlike attachments.
  EXPECT_EQ(cabecalho(pagina, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(cabecalho(pagina, "Content-Security-Policy").value_or("").starts_with("base-uri 'self'"));

  // Before the folder is fixed, and with no studio open, nothing is found.
  RecursosComAnexos sem_pasta(t.contexto, [] { return std::optional<std::string>(); }, *es_do_sistema());
  EXPECT_EQ(sem_pasta.servir("/_blob/" + a->id).status, 404);
  EXPECT_EQ(sem_pasta.servir("/_blob/" + nao_guardado).status, 404);
  // This folder exists but has no vault. The id is well-formed and stored in another folder, and
  // the answer is still 404.
  std::string sem_estudio = (e.pasta / "workspaces").string();
  RecursosComAnexos sem_anexos(t.contexto, [sem_estudio] { return std::optional<std::string>(sem_estudio); }, *es_do_sistema());
  EXPECT_EQ(sem_anexos.servir("/_blob/" + a->id).status, 404);
}

TEST(AnexosRota, TabelaDoProgramaAtrasDaRota) {
  Estudio e;
  // Static, so the context built from the program's own table is made only once.
  static const ContextoApp contexto = gerar_contexto(RecursosEmbutidos::do_programa());
  std::string pasta = e.str();
  RecursosComAnexos rota(contexto, [pasta] { return std::optional<std::string>(pasta); }, *es_do_sistema());
  EXPECT_EQ(rota.servir("/_blob").status, 404);
  EXPECT_EQ(rota.servir("/index.html").status, 404);
  // The program's table has this page. The next two lines show that matching is case-sensitive and
  // covers the whole path.
  EXPECT_EQ(rota.servir("/previa/app/index.html").status, 200);
  EXPECT_EQ(rota.servir("/previa/App/index.html").status, 404);
  EXPECT_EQ(rota.servir("/previa/app/index.html/index.html").status, 404);
}

TEST(AnexosRota, TipoPelaAssinaturaSoDaListaPermitida) {
  struct Caso {
    std::string bytes;
    const char* tipo;
  } casos[] = {
      {"%PDF-1.4", "application/pdf"},
      {std::string("\x89PNG\r\n\x1a\n", 8) + "resto", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a...", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "application/octet-stream"},
      {"<!DOCTYPE html><script>alert(1)</script>", "application/octet-stream"},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", "application/octet-stream"},
      {"%PDF", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  // Only these PDF, PNG, JPEG, GIF and WebP signatures name a type. HTML, SVG, a WAVE file, a bare
  // "%PDF" and empty input all fall back to application/octet-stream.
  for (const auto& c : casos) EXPECT_EQ(tipo_de_anexo(bytes_de(c.bytes)), c.tipo) << c.bytes;
}

}  // namespace
}  // namespace zelt
