#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>

#include "plataforma/discos.hpp"
#include "unidades/fonte.hpp"
#include "unidades/texto.hpp"

namespace zelt {

bool FonteMontagens::montada(const std::string& ponto, const std::string& dispositivo) {
  auto vs = volumes();
  if (!vs) return false;
  bool achou = false;
  for (const auto& v : *vs)
    if (v.montagem == ponto) achou = dispositivo.empty() || v.dispositivo == dispositivo;
  return achou;
}

namespace {

const std::set<std::string_view>& tipos_pseudo() {
  static const std::set<std::string_view> t = {
      "proc",       "sysfs",        "devtmpfs",   "devpts",     "cgroup",      "cgroup2",
      "securityfs", "debugfs",      "tracefs",    "pstore",     "bpf",         "mqueue",
      "hugetlbfs",  "configfs",     "fusectl",    "binfmt_misc", "autofs",     "efivarfs",
      "rpc_pipefs", "nsfs",         "selinuxfs",  "ramfs",      "devfs",       "nullfs",
      "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "fuse.snapfuse", "squashfs"};
  return t;
}

// `caminho` is `pasta` or lies below it, comparing whole components.
bool dentro_de(std::string_view caminho, std::string_view pasta) {
  if (pasta == "/") return !caminho.empty() && caminho[0] == '/';
  if (!caminho.starts_with(pasta)) return false;
  return caminho.size() == pasta.size() || caminho[pasta.size()] == '/';
}

bool ponto_do_sistema(std::string_view ponto) {
  static const std::string_view pastas[] = {"/proc", "/sys", "/dev",  "/boot", "/efi", "/snap",
                                            "/tmp",  "/var", "/usr",  "/etc",  "/lib", "/run"};
  if (dentro_de(ponto, "/run/media")) return false;
  for (auto p : pastas)
    if (dentro_de(ponto, p)) return true;
  return false;
}

// Whether the mount is where its file system can be read whole: its root in the table is the file
// system's own. A bind mount of a subfolder (or any mount whose root is another folder) shows only part
// of a drive, so it is never taken for one; it stands for the system disk only where it holds the system
// itself ("/", or the home folder: a btrfs subvolume shows its own folder as its root).
bool mostra_a_raiz(const Montagem& m, const std::optional<std::string>& home) {
  return m.raiz == "/" || m.ponto == "/" || (home && !home->empty() && dentro_de(*home, m.ponto));
}

}  // namespace

std::vector<MontagemEscolhida> escolher_montagens(const std::vector<Montagem>& tabela,
                                                  const std::optional<std::string>& home) {
  using Dispositivo = std::pair<unsigned, unsigned>;
  // Of several mounts on "/", the last one is the one in effect.
  const Montagem* raiz = nullptr;
  for (const auto& m : tabela)
    if (m.ponto == "/") raiz = &m;
  // Of several mounts on one point, the last is the one on top: only it can be read there.
  std::map<std::string_view, const Montagem*> no_topo;
  for (const auto& m : tabela) no_topo[m.ponto] = &m;
  std::vector<const Montagem*> candidatas;
  for (const auto& m : tabela) {
    if (&m == raiz) {
      candidatas.push_back(&m);
      continue;
    }
    if (m.ponto == "/" || no_topo[m.ponto] != &m || tipos_pseudo().count(m.tipo) || ponto_do_sistema(m.ponto) ||
        !mostra_a_raiz(m, home))
      continue;
    candidatas.push_back(&m);
  }
  // One mount per file system: the root's own; else the first that mounts the whole file system,
  // else the first.
  std::map<Dispositivo, const Montagem*> escolhida;
  if (raiz != nullptr) escolhida[{raiz->maior, raiz->menor}] = raiz;
  for (const Montagem* m : candidatas) {
    auto [it, nova] = escolhida.try_emplace(Dispositivo{m->maior, m->menor}, m);
    if (!nova && it->second != raiz && it->second->raiz != "/" && m->raiz == "/") it->second = m;
  }
  std::vector<MontagemEscolhida> r;
  for (const Montagem* m : candidatas)
    if (escolhida[{m->maior, m->menor}] == m) r.push_back({*m, m == raiz});
  // The mount that holds the home folder is the system disk too.
  if (home && !home->empty()) {
    MontagemEscolhida* melhor = nullptr;
    for (auto& e : r)
      if (dentro_de(*home, e.montagem.ponto) && (melhor == nullptr || e.montagem.ponto.size() > melhor->montagem.ponto.size()))
        melhor = &e;
    if (melhor != nullptr) melhor->raiz = true;
  }
  return r;
}

namespace {

std::string maiusculas_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

class FonteSistema : public FonteMontagens {
 public:
  explicit FonteSistema(SondasDoSistema sondas) : sondas_(std::move(sondas)) {
    if (!sondas_.es) throw std::invalid_argument("fonte_do_sistema: sem o acesso a arquivos");
    if (!sondas_.disco) sondas_.disco = propriedades_do_disco;
    if (!sondas_.medir) sondas_.medir = [](const std::string& ponto, const std::string& escrita, bool rede) {
      return medir_volume(ponto, escrita, rede);
    };
  }

  Resultado<std::vector<VolumeBruto>> volumes() override {
    auto tabela = montagens();
    if (!tabela) return falha(tabela.erro());
    std::optional<std::string> home = pasta_pessoal();
    std::vector<VolumeBruto> r;
    // A probe that fails or gives up leaves its fields empty: the volume is listed all the same.
    for (const auto& e : escolher_montagens(*tabela, home)) {
      const Montagem& m = e.montagem;
      VolumeBruto v;
      v.montagem = m.ponto;
      v.dispositivo = m.origem;
      v.sistema_arquivos = m.tipo;
      v.somente_leitura = m.somente_leitura;
      v.local = !sistema_de_rede(m.tipo);
      v.raiz = e.raiz;
      if (v.local && m.origem.size() > 5 && m.origem.rfind("/dev/", 0) == 0) {
        if (auto p = sondas_.disco(m.origem, m.maior, m.menor)) {
          DescricaoDisco d;
          d.nome_volume = p->rotulo;
          d.protocolo = p->protocolo;
          d.fabricante = p->fabricante;
          d.modelo = p->modelo;
          d.uuid = maiusculas_ascii(p->uuid);
          d.interno = p->interno;
          d.removivel = p->removivel;
          d.ejetavel = p->ejetavel;
          v.descricao = d;
          // The probe names the file system itself where the mount table says only "fuseblk".
          if (!p->tipo_fs.empty()) v.sistema_arquivos = p->tipo_fs;
        }
      }
      std::string escrita;
      if (v.raiz) escrita = home.value_or("");
      else if (!v.somente_leitura) escrita = v.montagem;
      MedidaVolume med = sondas_.medir(v.montagem, escrita, !v.local);
      v.capacidade = med.total;
      v.livre = med.livre;
      v.gravavel = med.gravavel;
      r.push_back(std::move(v));
    }
    return r;
  }

  std::optional<std::string> pasta_pessoal() override {
    const char* h = std::getenv("HOME");
    if (h == nullptr) return std::nullopt;
    return std::string(h);
  }

  std::uint64_t memoria() override { return memoria_fisica(); }

  // The mount table alone: no figures, no disk properties. A mount that shows only a folder of its
  // file system is not the drive, whatever it mounts.
  bool montada(const std::string& ponto, const std::string& dispositivo) override {
    auto tabela = montagens();
    if (!tabela) return false;
    const Montagem* topo = nullptr;
    for (const auto& m : *tabela)
      if (utf8_reparado(m.ponto) == ponto) topo = &m;
    return topo != nullptr && mostra_a_raiz(*topo, pasta_pessoal()) &&
           (dispositivo.empty() || utf8_reparado(topo->origem) == dispositivo);
  }

 private:
  // The mount table's lines, read again when a read fails; a table without a single mount line is a
  // failed read too.
  Resultado<std::vector<Montagem>> montagens() {
    std::string motivo;
    for (int i = 0; i < LEITURAS_DA_TABELA; ++i) {
      auto texto = ler_tabela_de_montagens(*sondas_.es, sondas_.tabela);
      if (texto) {
        auto tabela = ler_mountinfo(*texto);
        if (!tabela.empty()) return tabela;
        motivo = "a tabela de montagens (" + sondas_.tabela + ") não tem nenhuma montagem";
      } else {
        motivo = texto.erro();
      }
    }
    std::fprintf(stderr, "[unidades] %s\n", motivo.c_str());
    return falha(motivo);
  }

  SondasDoSistema sondas_;
};

}  // namespace

std::shared_ptr<FonteMontagens> fonte_do_sistema(std::shared_ptr<Es> es) {
  SondasDoSistema sondas;
  sondas.es = std::move(es);
  return fonte_do_sistema(std::move(sondas));
}

std::shared_ptr<FonteMontagens> fonte_do_sistema(SondasDoSistema sondas) {
  return std::make_shared<FonteSistema>(std::move(sondas));
}

}  // namespace zelt
