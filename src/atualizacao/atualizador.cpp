#include "atualizacao/atualizador.hpp"

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "atualizacao/assinatura.hpp"
#include "atualizacao/instalacao.hpp"
#include "plataforma/http.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// The manifest is a small JSON text.
constexpr std::size_t kMaximoManifesto = 1u << 20;
constexpr const char* kPrefixoDesempacotamento = ".zelt-atualizacao-";

// A folder made with mkdtemp under `pasta`, removed with everything in it when the guard ends.
class PastaDeTrabalho {
 public:
  static Resultado<PastaDeTrabalho> criar(const std::string& pasta, const std::string& prefixo, int& erro) {
    std::string modelo = pasta + "/" + prefixo + "XXXXXX";
    if (::mkdtemp(modelo.data()) == nullptr) {
      erro = errno;
      return falha(pasta + ": " + std::strerror(errno));
    }
    return PastaDeTrabalho(modelo);
  }
  PastaDeTrabalho(PastaDeTrabalho&& o) noexcept : caminho_(std::move(o.caminho_)) { o.caminho_.clear(); }
  PastaDeTrabalho& operator=(PastaDeTrabalho&&) = delete;
  ~PastaDeTrabalho() {
    if (caminho_.empty()) return;
    std::error_code ec;
    fs::remove_all(caminho_, ec);
  }
  const std::string& caminho() const { return caminho_; }

 private:
  explicit PastaDeTrabalho(std::string c) : caminho_(std::move(c)) {}
  std::string caminho_;
};

// Unpacking folders of an earlier installation that did not finish (the program ended part of the
// way): they hold only copies, never the installed files themselves.
void remover_restos(const std::string& inst) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(inst, ec)) {
    if (e.path().filename().string().starts_with(kPrefixoDesempacotamento) && e.is_directory(ec)) {
      std::error_code ec2;
      fs::remove_all(e.path(), ec2);
    }
  }
}

}  // namespace

std::string texto_backup_em_andamento(const std::string& id) {
  return "Há um backup em andamento (" + id + "). A atualização fica para quando ele terminar.";
}
std::string texto_sem_busca(const std::string& erro) {
  return "Não foi possível procurar atualizações agora (" + erro + "). Confira a internet e tente de novo.";
}
std::string texto_nao_concluida(const std::string& erro) {
  return "A atualização não foi concluída (" + erro + "). Nada foi alterado; tente de novo.";
}
std::string texto_pasta_sem_gravacao(const std::string& pasta) {
  return "A pasta do programa (" + pasta +
         ") não aceita gravação por este usuário. Peça a quem administra este computador para instalar a "
         "atualização.";
}

Atualizador::Atualizador(const CamadaHttp& http, ConfigAtualizacao config, VigiasAtualizacao vigias)
    : camada_(http), config_(std::move(config)), vigias_(std::move(vigias)) {
  if (!config_.es) throw std::invalid_argument("atualizador sem acesso a arquivos");
}

Status Atualizador::verificador() const {
  if (config_.endereco.empty() || !endereco_aceito(config_.endereco))
    return falha("endereço de atualizações inválido: " + config_.endereco);
  if (auto c = ler_chave_publica(config_.chave_publica); !c) return falha(c.erro());
  return {};
}

Resultado<Manifesto> Atualizador::buscar() const {
  auto texto = baixar_texto(camada_, config_.endereco, config_.http, kMaximoManifesto);
  if (!texto) return falha(texto.erro());
  return ler_manifesto(*texto, config_.plataforma);
}

Resultado<InfoAtualizacao> Atualizador::verificar() {
  InfoAtualizacao info;
  info.ativo = true;
  info.atual = config_.versao_atual;
  if (auto v = verificador(); !v) return falha(v.erro());
  auto m = buscar();
  if (!m) return falha(texto_sem_busca(m.erro()));
  auto atual = ler_versao_semantica(config_.versao_atual);
  if (atual && comparar_versoes(m->versao_lida, *atual) <= 0) return info;
  info.disponivel = true;
  info.versao = m->versao;
  info.notas = m->notas;
  info.data = m->data;
  std::lock_guard lk(mu_);
  pendente_ = std::move(*m);
  return info;
}

bool Atualizador::tem_pendente() {
  std::lock_guard lk(mu_);
  return pendente_.has_value();
}

std::optional<std::string> Atualizador::impedimento() const {
  if (vigias_.backup_em_andamento)
    if (auto id = vigias_.backup_em_andamento()) return texto_backup_em_andamento(*id);
  if (vigias_.transferencias_em_andamento && vigias_.transferencias_em_andamento())
    return std::string(kTransferenciasEmAndamento);
  return std::nullopt;
}

Status Atualizador::instalar(const ProgressoDownload& progresso) {
  if (auto i = impedimento()) return falha(*i);
  std::unique_lock instalando(instalando_, std::try_to_lock);
  if (!instalando.owns_lock()) return falha(std::string(kAtualizacaoEmCurso));
  std::optional<Manifesto> m;
  {
    std::lock_guard lk(mu_);
    m = std::move(pendente_);
    pendente_.reset();
  }
  if (!m) {
    if (auto v = verificador(); !v) return falha(v.erro());
    auto achado = buscar();
    if (!achado) return falha(achado.erro());
    auto atual = ler_versao_semantica(config_.versao_atual);
    if (atual && comparar_versoes(achado->versao_lida, *atual) <= 0) return falha(std::string(kVersaoMaisRecente));
    m = std::move(*achado);
  }
  if (!pasta_gravavel(config_.pasta_instalacao)) return falha(texto_pasta_sem_gravacao(config_.pasta_instalacao));
  return baixar_e_instalar(*m, progresso);
}

Status Atualizador::baixar_e_instalar(const Manifesto& m, const ProgressoDownload& progresso) {
  auto chave = ler_chave_publica(config_.chave_publica);
  if (!chave) return falha(texto_nao_concluida(chave.erro()));
  auto assinatura = ler_assinatura(m.assinatura);
  if (!assinatura) return falha(texto_nao_concluida(assinatura.erro()));

  // The package is downloaded and its signature checked outside the installation folder: a package
  // that fails here never comes near the program files.
  std::string tmp = config_.pasta_temporaria;
  if (tmp.empty()) {
    std::error_code ec;
    tmp = fs::temp_directory_path(ec).string();
    if (ec || tmp.empty()) tmp = "/tmp";
  }
  int erro = 0;
  auto baixa = PastaDeTrabalho::criar(tmp, "zelt-atualizacao-", erro);
  if (!baixa) return falha(texto_nao_concluida(baixa.erro()));
  std::string arquivo = baixa->caminho() + "/pacote.tar.gz";
  int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return falha(texto_nao_concluida(std::string("pacote: ") + std::strerror(errno)));
  Status baixado = baixar_arquivo(camada_, m.url, config_.http, config_.download, fd, progresso);
  if (::close(fd) != 0 && baixado) baixado = falha(std::string("pacote: ") + std::strerror(errno));
  if (!baixado) return falha(texto_nao_concluida(baixado.erro()));
  if (auto v = verificar_assinatura(arquivo, *assinatura, *chave); !v) return falha(texto_nao_concluida(v.erro()));

  const std::string& inst = config_.pasta_instalacao;
  remover_restos(inst);
  auto trabalho = PastaDeTrabalho::criar(inst, kPrefixoDesempacotamento, erro);
  if (!trabalho) {
    if (erro == EACCES || erro == EPERM || erro == EROFS) return falha(texto_pasta_sem_gravacao(inst));
    return falha(texto_nao_concluida(trabalho.erro()));
  }
  std::string novo = trabalho->caminho() + "/novo";
  std::string antigos = trabalho->caminho() + "/antigos";
  if (::mkdir(novo.c_str(), 0755) != 0 || ::mkdir(antigos.c_str(), 0700) != 0)
    return falha(texto_nao_concluida(std::string("pasta de trabalho: ") + std::strerror(errno)));
  auto itens = desempacotar(*config_.es, arquivo, novo, config_.limites);
  if (!itens) return falha(texto_nao_concluida(itens.erro()));
  bool tem_programa = false;
  for (const auto& it : *itens)
    if (!it.pasta && it.caminho == config_.executavel) tem_programa = true;
  if (!tem_programa) return falha(texto_nao_concluida("o pacote não contém o programa " + config_.executavel));
  if (auto s = conferir_encaixe(*config_.es, inst, *itens); !s) return falha(texto_nao_concluida(s.erro()));

  // A backup or a transfer that started during the download stops the installation here.
  if (auto i = impedimento()) return falha(*i);
  if (auto s = substituir_arquivos(*config_.es, inst, novo, antigos, *itens); !s) return falha(texto_nao_concluida(s.erro()));
  return {};
}

}  // namespace zelt
