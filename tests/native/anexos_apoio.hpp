// Shared fixture of the vault tests: a studio folder with its database, and small helpers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apoio/estudio_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "arquivos/cofre.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"

namespace zelt::teste::anexos {

using teste::PastaTemp;

// Copies the string's characters byte for byte.
inline std::vector<std::uint8_t> bytes_de(const std::string& s) { return {s.begin(), s.end()}; }

// Deterministic, incompressible-looking content.
inline std::vector<std::uint8_t> conteudo_de(std::size_t n, unsigned semente) {
  // The same `n` and `semente` always give the same bytes. The +1 keeps seed 0 from a zero state,
  // which the shift-xor steps would leave at zero forever. Each byte is the low 8 bits of the
  // state after three shift-xor steps.
  std::vector<std::uint8_t> v(n);
  std::uint64_t x = 0x9E3779B97F4A7C15ull * (semente + 1);
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  return v;
}

// Names in pasta/arquivos, sorted.
inline std::vector<std::string> nomes_no_cofre(const std::filesystem::path& pasta_dados) {
  std::vector<std::string> r;
  std::error_code ec;
  // The error_code keeps a missing vault folder from throwing; the result is then simply empty.
  for (auto& e : std::filesystem::directory_iterator(pasta_dados / "arquivos", ec)) r.push_back(e.path().filename());
  std::sort(r.begin(), r.end());
  return r;
}

inline std::size_t temporarios_no_cofre(const std::filesystem::path& pasta_dados) {
  std::size_t n = 0;
  // Counts names ending in ".part"; each bool adds 0 or 1.
  for (auto& nome : nomes_no_cofre(pasta_dados)) n += nome.ends_with(".part");
  return n;
}

struct Estudio {
  PastaTemp pasta;
  std::shared_ptr<BancoZuduvaz> banco;

  // `pasta` is declared before `banco`, so the temporary folder exists before the database is
  // opened in it.
  Estudio() : banco(teste::banco_do_estudio(pasta.str())) {}

  std::string str() const { return pasta.str(); }
  std::filesystem::path cofre() const { return pasta / "arquivos"; }

  Resultado<AnexoGuardado> guardar(Es& es, const std::vector<std::uint8_t>& conteudo, const std::string& nome = "a.pdf",
                                   const std::string& tipo = "application/pdf") {
    // A failure to lock the database is returned as the call's failure rather than thrown.
    auto g = banco->travar();
    if (!g) return falha(g.erro());
    return guardar_anexo(es, g->conexao(), str(), nome, tipo, conteudo);
  }
  Resultado<AnexoGuardado> guardar(const std::vector<std::uint8_t>& conteudo, const std::string& nome = "a.pdf",
                                   const std::string& tipo = "application/pdf") {
    return guardar(*es_do_sistema(), conteudo, nome, tipo);
  }

  std::string consultar(const std::string& sql) {
    auto g = banco->travar();
    auto r = g->conexao().consultar_texto(sql);
    // A query error comes back as text prefixed "ERRO: ", so tests can compare it like any result;
    // `executar` throws instead.
    return r ? *r : "ERRO: " + r.erro();
  }

  void executar(const std::string& sql) {
    auto g = banco->travar();
    auto r = g->conexao().executar(sql.c_str());
    if (!r) throw std::runtime_error(r.erro());
  }
};

}  // namespace zelt::teste::anexos
