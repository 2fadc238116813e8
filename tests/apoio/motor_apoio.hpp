// Helpers of the backup-engine tests: a temporary folder per test, raw SQL on a journal, reading a
// child's output line by line.
#pragma once

#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apoio/filhos.hpp"
#include "motor/diario.hpp"

namespace zelt::teste {

class PastaTemporaria {
 public:
  PastaTemporaria() {
    std::string modelo = (std::filesystem::temp_directory_path() / "zelt-motor-XXXXXX").string();
    if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp");
    caminho_ = modelo;
  }
  ~PastaTemporaria() {
    // Give back permissions a test took away, so that the whole tree can be removed.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             caminho_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    ::chmod(caminho_.c_str(), 0700);
    std::filesystem::remove_all(caminho_, ec);
  }
  const std::filesystem::path& caminho() const { return caminho_; }
  std::filesystem::path operator/(const std::string& nome) const { return caminho_ / nome; }

 private:
  std::filesystem::path caminho_;
};

// Writes a file with the given content, creating missing folders.
inline void escrever(const std::filesystem::path& p, const std::string& conteudo = "") {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << conteudo;
}

// Runs SQL on the journal's connection; throws on failure (a broken fixture is a programming error).
inline void sql(motor::Diario& d, const std::string& comando) {
  auto r = d.com_conexao([&](sqlite::Conexao& c) -> Status {
    char* msg = nullptr;
    if (sqlite3_exec(c.bruto(), comando.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string t = msg ? msg : "?";
      sqlite3_free(msg);
      return falha(t);
    }
    return {};
  });
  if (!r) throw std::runtime_error(r.erro() + " em " + comando);
}

// The rows of a query, each row its columns joined by "|".
inline std::vector<std::string> linhas(motor::Diario& d, const std::string& consulta) {
  auto r = d.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<std::string>> {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.bruto(), consulta.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return falha(sqlite3_errmsg(c.bruto()));
    std::vector<std::string> v;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string l;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) l += "|";
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        l += p ? std::string(p, sqlite3_column_bytes(st, i)) : "NULL";
      }
      v.push_back(l);
    }
    sqlite3_finalize(st);
    return v;
  });
  if (!r) throw std::runtime_error(r.erro() + " em " + consulta);
  return r.valor();
}

inline std::string valor(motor::Diario& d, const std::string& consulta) {
  auto v = linhas(d, consulta);
  return v.empty() ? std::string("(nada)") : v.front();
}

// Reads one line from a child's output; empty when the pipe closed first.
inline std::string ler_linha(int fd) {
  std::string l;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return l;
    l += c;
  }
  return l;
}

// Permission tests need a user that permissions bind: root reads everything. `CorpoComum` runs as
// such a user: in this process when it is not root, otherwise in a child that drops to "nobody"
// (65534). Its result lines come back either way; nothing comes back when root could not drop its
// privileges here (the test then skips, saying so).
using CorpoComum = std::function<std::vector<std::string>(const std::vector<std::string>& args)>;

inline bool registrar_corpo_comum(const std::string& nome, CorpoComum corpo) {
  return registrar_filho(nome, [corpo](const std::vector<std::string>& args) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 5;
    for (auto& l : corpo(args)) std::printf("%s\n", l.c_str());
    std::fflush(stdout);
    return 0;
  });
}

inline std::optional<std::vector<std::string>> rodar_como_usuario_comum(const std::string& nome, const CorpoComum& corpo,
                                                         const std::vector<std::string>& args) {
  if (geteuid() != 0) return corpo(args);
  int saida = -1;
  pid_t pid = iniciar_filho(nome, args, &saida);
  if (pid <= 0) throw std::runtime_error("fork");
  std::vector<std::string> v;
  std::string l;
  char c;
  while (::read(saida, &c, 1) == 1) {
    if (c == '\n') {
      v.push_back(l);
      l.clear();
    } else {
      l += c;
    }
  }
  ::close(saida);
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFEXITED(st) && WEXITSTATUS(st) == 5) return std::nullopt;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw std::runtime_error("filho sem privilégios falhou");
  return v;
}

}  // namespace zelt::teste
