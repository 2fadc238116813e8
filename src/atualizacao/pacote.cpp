#include "atualizacao/pacote.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string_view>

namespace zelt {

namespace {

constexpr std::size_t kBloco = 512;
// tar pads the archive to its record size (10 KiB by default); more than this after the end marker
// is no padding.
constexpr std::uint64_t kMaximoDepoisDoFim = 1u << 20;

std::string erro_do_sistema_texto(const std::string& o_que, int e) { return o_que + ": " + std::strerror(e); }

struct Gz {
  gzFile f = nullptr;
  ~Gz() {
    if (f != nullptr) gzclose(f);
  }
};

// zlib's texts are English: a stream that ends early is a cut package, anything else a damaged one
// (a wrong CRC or size in the trailer among them).
std::string erro_do_gzip(gzFile f) {
  int codigo = 0;
  (void)gzerror(f, &codigo);
  if (codigo == Z_BUF_ERROR) return "pacote truncado";
  if (codigo == Z_MEM_ERROR) return "memória insuficiente para abrir o pacote";
  if (codigo == Z_ERRNO) return erro_do_sistema_texto("pacote", errno);
  return "pacote corrompido (dados gzip inválidos)";
}

// Reads exactly n bytes; false at a clean end before the first byte, an error text otherwise.
Resultado<bool> ler_exato(gzFile f, void* destino, std::size_t n) {
  std::size_t lidos = 0;
  auto* p = static_cast<char*>(destino);
  while (lidos < n) {
    int r = gzread(f, p + lidos, static_cast<unsigned>(std::min<std::size_t>(n - lidos, 1u << 20)));
    if (r < 0) return falha(erro_do_gzip(f));
    if (r == 0) {
      if (lidos == 0) return false;
      return falha("pacote truncado");
    }
    lidos += static_cast<std::size_t>(r);
  }
  return true;
}

std::optional<std::uint64_t> octal(const char* campo, std::size_t n) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < n && campo[i] == ' ') ++i;
  bool algum = false;
  for (; i < n && campo[i] >= '0' && campo[i] <= '7'; ++i) {
    if (v > (UINT64_MAX >> 3)) return std::nullopt;
    v = (v << 3) | static_cast<std::uint64_t>(campo[i] - '0');
    algum = true;
  }
  for (; i < n; ++i)
    if (campo[i] != ' ' && campo[i] != '\0') return std::nullopt;
  if (!algum) return std::nullopt;
  return v;
}

std::string texto_do_campo(const char* campo, std::size_t n) {
  return std::string(campo, strnlen(campo, n));
}

bool utf8(std::string_view t) { return g_utf8_validate(t.data(), static_cast<gssize>(t.size()), nullptr); }

// A name from the package as a text can carry it: bytes that are not UTF-8, and control characters,
// written as \xNN.
std::string nome_legivel(std::string_view nome) {
  std::string r;
  auto escapar = [&r](unsigned char c) {
    static const char* hex = "0123456789abcdef";
    r += "\\x";
    r += hex[c >> 4];
    r += hex[c & 15];
  };
  const char* p = nome.data();
  const char* const fim = p + nome.size();
  while (p < fim) {
    const gchar* valido = p;
    (void)g_utf8_validate(p, fim - p, &valido);
    for (; p < valido; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c == 0x7f) escapar(c);
      else r += *p;
    }
    if (p < fim) escapar(static_cast<unsigned char>(*p++));
  }
  return r;
}

bool soma_confere(const unsigned char* h) {
  auto guardada = octal(reinterpret_cast<const char*>(h) + 148, 8);
  if (!guardada) return false;
  std::uint64_t s = 0;
  for (std::size_t i = 0; i < kBloco; ++i) s += (i >= 148 && i < 156) ? ' ' : h[i];
  return s == *guardada;
}

}  // namespace

std::optional<std::string> caminho_de_pacote(std::string_view c) {
  if (!utf8(c)) return std::nullopt;
  while (c.starts_with("./")) c.remove_prefix(2);
  while (c.ends_with("/")) c.remove_suffix(1);
  if (c.empty() || c.starts_with("/")) return std::nullopt;
  std::string r;
  std::size_t ini = 0;
  while (ini <= c.size()) {
    std::size_t fim = c.find('/', ini);
    if (fim == std::string_view::npos) fim = c.size();
    std::string_view parte = c.substr(ini, fim - ini);
    if (parte.empty() || parte == "." || parte == "..") return std::nullopt;
    for (char ch : parte)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return std::nullopt;
    if (!r.empty()) r += '/';
    r += parte;
    ini = fim + 1;
  }
  return r;
}

namespace {

// The "path" record of a pax extended header, when it has one.
std::optional<std::string> caminho_pax(const std::string& dados) {
  std::optional<std::string> r;
  std::size_t p = 0;
  while (p < dados.size()) {
    std::size_t espaco = dados.find(' ', p);
    if (espaco == std::string::npos) break;
    std::size_t tam = 0;
    for (std::size_t i = p; i < espaco; ++i) {
      if (dados[i] < '0' || dados[i] > '9') return r;
      tam = tam * 10 + static_cast<std::size_t>(dados[i] - '0');
      if (tam > dados.size()) return r;
    }
    if (tam == 0 || p + tam > dados.size() || dados[p + tam - 1] != '\n') return r;
    std::string_view registro(dados.data() + espaco + 1, p + tam - 1 - (espaco + 1));
    std::size_t igual = registro.find('=');
    if (igual != std::string_view::npos && registro.substr(0, igual) == "path") r = std::string(registro.substr(igual + 1));
    p += tam;
  }
  return r;
}

// Reads past `n` bytes of entry data.
Status pular(gzFile gz, std::uint64_t n, std::vector<char>& buffer) {
  while (n > 0) {
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer.size()));
    auto l = ler_exato(gz, buffer.data(), k);
    if (!l || !*l) return falha(l ? "pacote truncado" : l.erro());
    n -= k;
  }
  return {};
}

Status criar_pasta(Es& es, const std::string& caminho) {
  if (auto r = es.criar_pastas(caminho, 0755); !r) return falha("pasta " + caminho + ": " + texto_da_falha(r.erro()));
  return {};
}

// Writes one file of the package: created new, written, its mode set, flushed and closed.
Status gravar_arquivo(Es& es, gzFile gz, const std::string& alvo, const std::string& nome, mode_t modo,
                      std::uint64_t tamanho, std::uint64_t preenchido, std::vector<char>& buffer) {
  if (auto r = es.remover(alvo); !r && r.erro().numero != ENOENT) return falha("arquivo " + nome + ": " + texto_da_falha(r.erro()));
  auto fd = es.abrir(alvo, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, modo);
  if (!fd) return falha("arquivo " + nome + ": " + texto_da_falha(fd.erro()));
  Status s;
  std::uint64_t resta = preenchido;
  std::uint64_t dados = tamanho;
  while (resta > 0 && s) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(resta, buffer.size()));
    auto l = ler_exato(gz, buffer.data(), n);
    if (!l || !*l) {
      s = falha(l ? "pacote truncado" : l.erro());
      break;
    }
    std::size_t uteis = static_cast<std::size_t>(std::min<std::uint64_t>(dados, n));
    if (auto w = es.escrever(*fd, buffer.data(), uteis); !w) s = falha("arquivo " + nome + ": " + texto_da_falha(w.erro()));
    dados -= uteis;
    resta -= n;
  }
  // The seam has no mode change; the mode asked at creation may have lost bits to the umask.
  if (s && ::fchmod(*fd, modo) != 0) s = falha(erro_do_sistema_texto("arquivo " + nome, errno));
  if (s)
    if (auto f = es.sincronizar(*fd); !f) s = falha("arquivo " + nome + ": " + texto_da_falha(f.erro()));
  if (auto c = es.fechar(*fd); !c && s) s = falha("arquivo " + nome + ": " + texto_da_falha(c.erro()));
  return s;
}

}  // namespace

namespace {

// One reading of the whole archive, every entry checked; with `destino`, its folders and files are
// made there as they come, else the data is only read past.
Resultado<std::vector<ItemPacote>> percorrer(Es& es, const std::string& arquivo, const std::string* destino,
                                             const LimitesPacote& limites) {
  int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return falha(erro_do_sistema_texto("pacote", errno));
  Gz gz;
  gz.f = gzdopen(fd, "rb");
  if (gz.f == nullptr) {
    ::close(fd);
    return falha("pacote ilegível");
  }
  gzbuffer(gz.f, 1u << 17);

  std::vector<ItemPacote> itens;
  std::map<std::string, std::size_t> indice;  // path → position in itens
  std::set<std::string> explicitos;            // paths the archive names (not parents made on the way)
  std::uint64_t total = 0;
  std::optional<std::string> proximo_nome;  // from a GNU long name or a pax header
  unsigned char h[kBloco];
  std::vector<char> buffer(1u << 16);
  bool primeiro = true;
  while (true) {
    auto r = ler_exato(gz.f, h, kBloco);
    if (!r) return falha(r.erro());
    if (primeiro && gzdirect(gz.f)) return falha("o pacote não é um arquivo .tar.gz");
    primeiro = false;
    if (!*r) return falha("pacote truncado");
    if (std::all_of(h, h + kBloco, [](unsigned char c) { return c == 0; })) {
      // End of the archive: what follows is padding, read to the end of the stream (bounded), which
      // is where zlib checks the trailer (CRC and size).
      std::uint64_t depois = 0;
      while (true) {
        int n = gzread(gz.f, buffer.data(), static_cast<unsigned>(buffer.size()));
        int codigo = Z_OK;
        (void)gzerror(gz.f, &codigo);
        // A stream cut short ends like a whole one, but for the error zlib keeps.
        if (n < 0 || (n == 0 && codigo != Z_OK)) return falha(erro_do_gzip(gz.f));
        if (n == 0) break;
        depois += static_cast<std::uint64_t>(n);
        if (depois > kMaximoDepoisDoFim) return falha("pacote corrompido (dados demais depois do fim do arquivo tar)");
      }
      break;
    }
    if (!soma_confere(h)) return falha("pacote corrompido (cabeçalho tar inválido)");
    const char* c = reinterpret_cast<const char*>(h);
    auto tamanho = octal(c + 124, 12);
    if (!tamanho) return falha("pacote corrompido (tamanho inválido)");
    char tipo = c[156];
    std::uint64_t preenchido = (*tamanho + kBloco - 1) / kBloco * kBloco;

    // Headers that describe the next entry: read their data whole (bounded).
    if (tipo == 'L' || tipo == 'x' || tipo == 'g') {
      if (*tamanho > (1u << 20)) return falha("pacote corrompido (cabeçalho longo demais)");
      std::string dados(preenchido, '\0');
      auto l = ler_exato(gz.f, dados.data(), dados.size());
      if (!l || !*l) return falha(l ? "pacote truncado" : l.erro());
      dados.resize(*tamanho);
      if (tipo == 'L') proximo_nome = texto_do_campo(dados.data(), dados.size());
      else if (tipo == 'x') {
        if (auto p = caminho_pax(dados)) proximo_nome = std::move(p);
      }
      continue;
    }

    std::string nome;
    if (proximo_nome) {
      nome = std::move(*proximo_nome);
      proximo_nome.reset();
    } else {
      nome = texto_do_campo(c, 100);
      if (std::memcmp(c + 257, "ustar", 5) == 0) {
        std::string prefixo = texto_do_campo(c + 345, 155);
        if (!prefixo.empty()) nome = prefixo + "/" + nome;
      }
    }
    bool pasta = tipo == '5';
    // The archive's own top folder, as "tar -C pasta -czf pacote.tar.gz ." writes it: nothing to make.
    if (pasta && (nome == "." || nome == "./")) {
      if (auto p = pular(gz.f, preenchido, buffer); !p) return falha(p.erro());
      continue;
    }
    if (!utf8(nome)) return falha("o pacote contém um nome que não é UTF-8: " + nome_legivel(nome));
    auto limpo = caminho_de_pacote(nome);
    if (!limpo) return falha("o pacote contém um caminho recusado: " + nome_legivel(nome));
    // The same path twice ("a" and "./a" among them) would leave it to the order which one is installed.
    if (!explicitos.insert(*limpo).second) return falha("o pacote contém o mesmo caminho duas vezes: " + *limpo);
    bool arquivo_comum = tipo == '0' || tipo == '\0' || tipo == '7';
    if (!pasta && !arquivo_comum) return falha("o pacote contém um item que não é arquivo nem pasta: " + *limpo);
    if (itens.size() >= limites.itens) return falha("o pacote tem itens demais");
    total += *tamanho;
    if (total > limites.bytes) return falha("o pacote é grande demais");

    // Every parent of the item must be a folder of the package (made on the way when not listed).
    for (std::size_t barra = limpo->find('/'); barra != std::string::npos; barra = limpo->find('/', barra + 1)) {
      std::string pai = limpo->substr(0, barra);
      auto it = indice.find(pai);
      if (it != indice.end() && !itens[it->second].pasta) return falha("o pacote contém um caminho recusado: " + *limpo);
      if (it == indice.end()) {
        if (destino)
          if (auto s = criar_pasta(es, *destino + "/" + pai); !s) return falha(s.erro());
        indice[pai] = itens.size();
        itens.push_back({pai, true});
      }
    }
    auto existente = indice.find(*limpo);
    if (existente != indice.end() && itens[existente->second].pasta != pasta)
      return falha("o pacote contém um caminho recusado: " + *limpo);
    if (!destino || pasta) {
      if (destino)
        if (auto s = criar_pasta(es, *destino + "/" + *limpo); !s) return falha(s.erro());
      if (auto p = pular(gz.f, preenchido, buffer); !p) return falha(p.erro());  // a folder entry may have data
    } else {
      auto modo = octal(c + 100, 8).value_or(0644);
      // Owner read and write always; execute bits as packed; never set-id or sticky bits.
      mode_t m = static_cast<mode_t>((modo & 0755) | 0600);
      if (auto s = gravar_arquivo(es, gz.f, *destino + "/" + *limpo, *limpo, m, *tamanho, preenchido, buffer); !s)
        return falha(s.erro());
    }
    if (existente == indice.end()) {
      indice[*limpo] = itens.size();
      itens.push_back({*limpo, pasta});
    }
  }
  if (itens.empty()) return falha("o pacote está vazio");
  return itens;
}

}  // namespace

Resultado<std::vector<ItemPacote>> desempacotar(Es& es, const std::string& arquivo, const std::string& destino,
                                                const LimitesPacote& limites) {
  // The whole archive is checked before anything is written: a package refused for a name, a kind,
  // its size or its number of entries leaves nothing behind and costs no writing.
  if (auto conferido = percorrer(es, arquivo, nullptr, limites); !conferido) return conferido;
  return percorrer(es, arquivo, &destino, limites);
}

}  // namespace zelt
