/*
 * Builds signed update packages and serves them for tests. Keys come from libsodium. A signature
 * file holds a signature over the data or its BLAKE2b hash, then a global signature over that
 * signature plus the trusted comment, and the file is base64-encoded. Tar headers are written by
 * hand in ustar layout and then compressed with zlib. The update server runs cpp-httplib on a
 * loopback port in its own thread. Its handlers read the settings the test changes through one
 * mutex and count each request by path.
 */
#include "apoio/atualizacao_apoio.hpp"

#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "atualizacao/manifesto.hpp"
#include "comum/json.hpp"

namespace zelt::teste {

namespace fs = std::filesystem;

namespace {

// libsodium's encoded length includes a terminating NUL; resizing to `strlen` drops it.
std::string base64(const void* p, std::size_t n) {
  std::string r(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(r.data(), r.size(), static_cast<const unsigned char*>(p), n, sodium_base64_VARIANT_ORIGINAL);
  r.resize(std::strlen(r.c_str()));
  return r;
}
std::string base64(const std::string& s) { return base64(s.data(), s.size()); }

void iniciar_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
}

// With `pre_hash`, the 64-byte generic hash of the data is signed and the line is tagged "ED";
// otherwise the raw data is signed under "Ed". The global signature covers the 64 signature bytes
// followed by `comentario`, while the file shows `comentario_escrito`. When the two differ, the
// file carries a comment its global signature does not cover.
std::string assinatura_arquivo(const std::array<std::uint8_t, 8>& id, const std::array<std::uint8_t, 64>& secreta,
                               const std::string& dados, bool pre_hash, const std::string& comentario,
                               const std::string& comentario_escrito) {
  std::array<std::uint8_t, 64> sig{};
  if (pre_hash) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> h{};
    crypto_generichash(h.data(), h.size(), reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, h.data(), h.size(), secreta.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(dados.data()), dados.size(),
                         secreta.data());
  }
  std::string linha(pre_hash ? "ED" : "Ed");
  linha.append(reinterpret_cast<const char*>(id.data()), id.size());
  linha.append(reinterpret_cast<const char*>(sig.data()), sig.size());
  std::string global_dados(reinterpret_cast<const char*>(sig.data()), sig.size());
  global_dados += comentario;
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_dados.data()),
                       global_dados.size(), secreta.data());
  // The whole four-line file is base64-encoded again, as a manifest carries it.
  std::string arquivo = "untrusted comment: signature from minisign secret key\n" + base64(linha) +
                        "\ntrusted comment: " + comentario_escrito + "\n" + base64(global.data(), global.size()) + "\n";
  return base64(arquivo);
}

// Writes `v` as zero-padded octal in n−1 digits followed by a NUL. For example, n 8 and mode 0644
// give "0000644" and a NUL.
void octal(char* campo, std::size_t n, std::uint64_t v) {
  char t[32];
  std::snprintf(t, sizeof t, "%0*llo", static_cast<int>(n - 1), static_cast<unsigned long long>(v));
  std::memcpy(campo, t, n - 1);
  campo[n - 1] = '\0';
}

// Fields sit at the ustar offsets: name 0, mode 100, uid 108, gid 116, size 124, mtime 136,
// checksum 148, type 156, link 157, magic 257, version 263.
std::string cabecalho(const std::string& nome, std::uint64_t tamanho, char tipo, unsigned modo, const std::string& ligacao) {
  char h[512] = {};
  // A name longer than 100 bytes is cut here; `tar` puts the full name in a preceding long-name
  // entry.
  std::memcpy(h, nome.data(), std::min<std::size_t>(nome.size(), 100));
  octal(h + 100, 8, modo);
  octal(h + 108, 8, 0);
  octal(h + 116, 8, 0);
  octal(h + 124, 12, tamanho);
  // A fixed modification time keeps the archive's bytes the same on every run.
  octal(h + 136, 12, 1750000000);
  // The checksum is summed with its own 8 bytes counted as spaces, as the format requires.
  std::memset(h + 148, ' ', 8);
  h[156] = tipo;
  std::memcpy(h + 157, ligacao.data(), std::min<std::size_t>(ligacao.size(), 100));
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  unsigned soma = 0;
  for (unsigned char c : h) soma += c;
  // The checksum is written as six octal digits and a NUL, and byte 155 then becomes a space.
  std::snprintf(h + 148, 8, "%06o", soma);
  h[155] = ' ';
  return std::string(h, 512);
}

// Pads with zeros to a multiple of 512: 600 bytes become 1024, and 0 stays 0.
std::string preencher(std::string s) {
  s.resize((s.size() + 511) / 512 * 512, '\0');
  return s;
}

}  // namespace

ChaveDeTeste::ChaveDeTeste() {
  // Later `sodium_init` calls return 1, which passes the `< 0` check.
  iniciar_sodium();
  crypto_sign_keypair(publica_.data(), secreta_.data());
  randombytes_buf(id_.data(), id_.size());
}

// A fresh pair with the copied id. Its signatures name the same key id but do not verify against
// the original public key.
ChaveDeTeste ChaveDeTeste::com_mesmo_id() const {
  ChaveDeTeste c;
  c.id_ = id_;
  return c;
}

std::string ChaveDeTeste::publica() const {
  std::string bin("Ed");
  bin.append(reinterpret_cast<const char*>(id_.data()), id_.size());
  bin.append(reinterpret_cast<const char*>(publica_.data()), publica_.size());
  char id_hex[17];
  // The id is printed in hex with its bytes reversed, `id_[7]` first: 16 digits plus a NUL in 17
  // chars.
  for (int i = 0; i < 8; ++i) std::snprintf(id_hex + 2 * i, 3, "%02X", id_[7 - i]);
  return base64("untrusted comment: minisign public key " + std::string(id_hex) + "\n" + base64(bin) + "\n");
}

std::string ChaveDeTeste::assinar(const std::string& dados, bool pre_hash, const std::string& comentario) const {
  return assinatura_arquivo(id_, secreta_, dados, pre_hash, comentario, comentario);
}

std::string ChaveDeTeste::assinar_e_trocar_comentario(const std::string& dados, const std::string& outro) const {
  // The global signature covers a fixed comment, while the file shows `outro`.
  return assinatura_arquivo(id_, secreta_, dados, true, "timestamp:1750000000", outro);
}

// Each entry gives a 512-byte header and, only for type '0', its content padded to 512. Two zero
// blocks end the archive, so a single 600-byte file makes 512 + 1024 + 1024 = 2560 bytes.
std::string tar(const std::vector<EntradaTar>& entradas) {
  std::string r;
  for (const auto& e : entradas) {
    if (e.nome.size() > 100) {
      // The long-name entry's content is the name plus a NUL, written as a GNU 'L' entry.
      std::string longo = e.nome + '\0';
      r += cabecalho("././@LongLink", longo.size(), 'L', 0644, "");
      r += preencher(longo);
    }
    // Folders and links get size 0 whatever `conteudo` holds.
    std::uint64_t tamanho = e.tipo == '0' ? e.conteudo.size() : 0;
    r += cabecalho(e.nome, tamanho, e.tipo, e.modo, e.ligacao);
    if (tamanho > 0) r += preencher(e.conteudo);
  }
  r += std::string(1024, '\0');
  return r;
}

std::string gzip(const std::string& dados) {
  z_stream z{};
  // A windowBits value of 31 (15 plus 16) makes zlib write a gzip wrapper. Level 6 and memLevel 8
  // are ordinary settings.
  if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  // The buffer is sized from `deflateBound` plus slack so that one `Z_FINISH` call completes. Any
  // other result throws.
  std::string saida(deflateBound(&z, dados.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
  z.avail_in = static_cast<uInt>(dados.size());
  z.next_out = reinterpret_cast<Bytef*>(saida.data());
  z.avail_out = static_cast<uInt>(saida.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
  saida.resize(z.total_out);
  deflateEnd(&z);
  return saida;
}

std::string bytes_aleatorios(std::size_t n) {
  iniciar_sodium();
  std::string s(n, '\0');
  randombytes_buf(s.data(), s.size());
  return s;
}

std::string comentario_do_pacote(const std::string& versao, const std::string& plataforma) {
  // An empty `plataforma` means this computer's platform.
  return "zelt-studio " + versao + " " + (plataforma.empty() ? plataforma_deste_computador() : plataforma);
}

std::string manifesto(const std::string& versao, const std::string& url, const std::string& assinatura,
                      const std::optional<std::string>& notas, const std::optional<std::string>& pub_date) {
  json m = {{"version", versao},
            {"platforms", {{plataforma_deste_computador(), {{"signature", assinatura}, {"url", url}}}}}};
  // Notes and `pub_date` are left out of the JSON when unset.
  if (notas) m["notes"] = *notas;
  if (pub_date) m["pub_date"] = *pub_date;
  return m.dump();
}

std::map<std::string, std::string> retrato(const fs::path& pasta) {
  std::map<std::string, std::string> r;
  // The recursive iterator does not descend into linked folders by default, and `lstat` reports a
  // link itself rather than its target.
  for (auto it = fs::recursive_directory_iterator(pasta); it != fs::recursive_directory_iterator(); ++it) {
    // Lexically: a link is named by its own path, not by where it leads.
    std::string rel = it->path().lexically_relative(pasta).string();
    struct stat st{};
    ::lstat(it->path().c_str(), &st);
    char modo[16];
    // Only the permission bits are kept, so a 0644 file containing "abc" maps to "644:abc".
    std::snprintf(modo, sizeof modo, "%o:", st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) {
      r[rel] = "pasta";
    } else if (S_ISLNK(st.st_mode)) {
      r[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (!S_ISREG(st.st_mode)) {
      // Never opened: a FIFO would wait for a writer.
      r[rel] = std::string(S_ISFIFO(st.st_mode) ? "fifo " : "especial ") + modo + std::to_string(st.st_uid);
    } else {
      std::ifstream f(it->path(), std::ios::binary);
      std::string conteudo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      r[rel] = modo + conteudo;
    }
  }
  return r;
}

// The handlers run on httplib's threads while the test changes settings, so every shared field is
// read and written under `mu`.
struct ServidorDeAtualizacao::Impl {
  httplib::Server servidor;
  std::thread laco;
  int porta = 0;
  mutable std::mutex mu;
  std::string manifesto = "{}";
  std::string pacote;
  bool sem_tamanho = false;
  int status = 200;
  std::function<void()> antes;
  std::map<std::string, int> pedidos;
};

ServidorDeAtualizacao::ServidorDeAtualizacao() : impl_(std::make_unique<Impl>()) {
  Impl* i = impl_.get();
  // One request per connection: stopping never waits for a kept-alive client.
  i->servidor.set_keep_alive_max_count(1);
  i->servidor.Get("/latest.json", [i](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lk(i->mu);
    ++i->pedidos["/latest.json"];
    res.set_content(i->manifesto, "application/json");
  });
  i->servidor.Get("/pacote.tar.gz", [i](const httplib::Request&, httplib::Response& res) {
    // Settings are copied under the lock and `antes` runs after the lock is released, so the hook
    // may call the setters without deadlock.
    std::function<void()> antes;
    std::string pacote;
    bool sem_tamanho;
    {
      std::lock_guard lk(i->mu);
      ++i->pedidos["/pacote.tar.gz"];
      antes = i->antes;
      pacote = i->pacote;
      sem_tamanho = i->sem_tamanho;
      res.status = i->status;
    }
    if (antes) antes();
    if (res.status != 200) {
      res.set_content("não", "text/plain");
      return;
    }
    if (sem_tamanho) {
      // The shared pointer keeps the bytes alive after the handler returns, for as long as the
      // provider runs.
      auto dados = std::make_shared<std::string>(std::move(pacote));
      res.set_chunked_content_provider("application/gzip", [dados](std::size_t pos, httplib::DataSink& sink) {
        // `pos` is the count already sent. Each call writes at most 16384 bytes and calls `done`
        // once the end is reached, so an empty package finishes at once.
        std::size_t n = std::min<std::size_t>(16384, dados->size() - pos);
        if (n > 0) sink.write(dados->data() + pos, n);
        if (pos + n >= dados->size()) sink.done();
        return true;
      });
    } else {
      res.set_content(pacote, "application/gzip");
    }
  });
  // Binding before the listen thread starts makes the port known to `url` right away.
  i->porta = i->servidor.bind_to_any_port("127.0.0.1");
  if (i->porta <= 0) throw std::runtime_error("servidor de atualização: nenhuma porta");
  i->laco = std::thread([i] { i->servidor.listen_after_bind(); });
  // Waits up to about 2 s (1000 × 2 ms) for the server to run, so a test's first request does not
  // race the listener.
  for (int k = 0; k < 1000 && !i->servidor.is_running(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

ServidorDeAtualizacao::~ServidorDeAtualizacao() {
  // `stop` ends `listen_after_bind`, and the thread is joined before `Impl`, which the handlers
  // point into, is destroyed.
  impl_->servidor.stop();
  if (impl_->laco.joinable()) impl_->laco.join();
}

std::string ServidorDeAtualizacao::url(const std::string& caminho) const {
  return "http://127.0.0.1:" + std::to_string(impl_->porta) + caminho;
}

void ServidorDeAtualizacao::manifesto(std::string texto) {
  std::lock_guard lk(impl_->mu);
  impl_->manifesto = std::move(texto);
}

void ServidorDeAtualizacao::pacote(std::string bytes, bool sem_tamanho) {
  std::lock_guard lk(impl_->mu);
  impl_->pacote = std::move(bytes);
  impl_->sem_tamanho = sem_tamanho;
}

void ServidorDeAtualizacao::status_do_pacote(int status) {
  std::lock_guard lk(impl_->mu);
  impl_->status = status;
}

void ServidorDeAtualizacao::antes_do_pacote(std::function<void()> f) {
  std::lock_guard lk(impl_->mu);
  impl_->antes = std::move(f);
}

int ServidorDeAtualizacao::pedidos(const std::string& caminho) const {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->pedidos.find(caminho);
  // Returns 0 for a path never requested.
  return it == impl_->pedidos.end() ? 0 : it->second;
}

}  // namespace zelt::teste
