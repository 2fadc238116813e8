// What the update tests need: a key pair of their own that signs in the minisign format, packages
// (gzip-compressed tar archives) built from a list of entries, a manifest, a loopback update server
// whose replies the test sets, and a picture of a folder to compare before and after.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelt::teste {

class ChaveDeTeste {
 public:
  ChaveDeTeste();  // a new Ed25519 pair and a random key id
  // The public key setting: base64 of the two-line key file.
  std::string publica() const;
  // The signature as a manifest carries it: base64 of the four-line signature file. `pre_hash`
  // signs the BLAKE2b-512 hash of the data (the default), else the data itself.
  std::string assinar(const std::string& dados, bool pre_hash = true,
                      const std::string& comentario = "timestamp:1750000000\tfile:pacote.tar.gz") const;
  // The same signature with its trusted comment replaced afterwards (the global signature no longer
  // holds).
  std::string assinar_e_trocar_comentario(const std::string& dados, const std::string& outro) const;
  // A key with the same id and another key pair.
  ChaveDeTeste com_mesmo_id() const;

 private:
  std::array<std::uint8_t, 8> id_{};
  std::array<std::uint8_t, 32> publica_{};
  std::array<std::uint8_t, 64> secreta_{};
};

struct EntradaTar {
  EntradaTar(std::string n, std::string c = "", char t = '0', unsigned m = 0644, std::string l = "")
      : nome(std::move(n)), conteudo(std::move(c)), tipo(t), modo(m), ligacao(std::move(l)) {}
  std::string nome;
  std::string conteudo;
  char tipo = '0';  // '0' file, '5' folder, '2' symbolic link, ...
  unsigned modo = 0644;
  std::string ligacao;  // target of a link
};

// A tar archive of the entries (ustar; a GNU long-name entry before names of more than 100 bytes),
// and the same compressed with gzip.
std::string tar(const std::vector<EntradaTar>& entradas);
std::string gzip(const std::string& dados);
inline std::string tar_gz(const std::vector<EntradaTar>& e) { return gzip(tar(e)); }

// Bytes that do not compress, so that a package has many chunks to download.
std::string bytes_aleatorios(std::size_t n);

// The trusted comment a package of `versao` is signed with: "zelt-studio {versao} {plataforma}", this
// computer's platform unless another is given.
std::string comentario_do_pacote(const std::string& versao, const std::string& plataforma = "");

// A manifest for this computer's platform.
std::string manifesto(const std::string& versao, const std::string& url, const std::string& assinatura,
                      const std::optional<std::string>& notas = std::nullopt,
                      const std::optional<std::string>& pub_date = std::nullopt);

// Every entry under `pasta` (hidden ones too), never following a link or opening anything but a plain
// file: relative path → "pasta", "link:" and its target, the mode and the content of a file, or the
// kind, mode and owner of anything else.
std::map<std::string, std::string> retrato(const std::filesystem::path& pasta);

class ServidorDeAtualizacao {
 public:
  ServidorDeAtualizacao();  // 127.0.0.1, a free port
  ~ServidorDeAtualizacao();
  ServidorDeAtualizacao(const ServidorDeAtualizacao&) = delete;
  ServidorDeAtualizacao& operator=(const ServidorDeAtualizacao&) = delete;

  std::string url(const std::string& caminho) const;  // caminho starts with "/"
  std::string url_do_manifesto() const { return url("/latest.json"); }
  std::string url_do_pacote() const { return url("/pacote.tar.gz"); }

  void manifesto(std::string texto);
  // The package; `sem_tamanho` sends it chunked, without Content-Length.
  void pacote(std::string bytes, bool sem_tamanho = false);
  void status_do_pacote(int status);
  // Runs before the package's body is sent (a backup starting during the download).
  void antes_do_pacote(std::function<void()> f);

  int pedidos(const std::string& caminho) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt::teste
