/*
 * Finds, checks and installs program updates described by a remote manifest. verificar checks the
 * configuration with verificador, downloads the manifest with buscar, compares versions, and
 * checks the offered package's signed identity. Only after all of this does it keep the manifest
 * as pendente_, guarded by mu_. instalar takes that pending manifest, or fetches a fresh one, and
 * then locks the installation folder across processes. The try-lock instalando_ already keeps two
 * installs in this process from running together. baixar_e_instalar checks the package again,
 * downloads it into a private work folder, and verifies its signature through the open file. It
 * then unpacks it next to the program and swaps the files, and a running backup or transfer can
 * stop it first. Each failure comes back as one of the user texts defined here.
 */
#include "atualizacao/atualizador.hpp"

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "atualizacao/assinatura.hpp"
#include "atualizacao/instalacao.hpp"
#include "atualizacao/trabalho.hpp"
#include "plataforma/http.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// The manifest is a small JSON text.
constexpr std::size_t kMaximoManifesto = 1u << 20;
// The package the manifest offers, as its signature names it: the trusted comment must be the key
// holder's and name exactly the manifest's version and this computer's platform, and that signed
// version must be newer than the running one. The manifest itself is not signed, so this is what
// keeps it from offering an older signed package as a new one.
Status conferir_pacote_oferecido(const Manifesto& m, const ConfigAtualizacao& cfg) {
  // The comment's global signature is verified before its text is parsed: an identity is only read
  // from a comment the key holder signed.
  auto chave = ler_chave_publica(cfg.chave_publica);
  if (!chave) return falha(chave.erro());
  auto assinatura = ler_assinatura(m.assinatura);
  if (!assinatura) return falha(assinatura.erro());
  if (auto v = verificar_comentario(*assinatura, *chave); !v) return v;
  auto id = ler_identidade_do_pacote(assinatura->comentario_confiavel);
  if (!id)
    return falha("a assinatura do pacote não diz a versão e a plataforma (o comentário confiável deve ser \"" +
                 std::string(kProdutoDoPacote) + " " + m.versao + " " + cfg.plataforma + "\")");
  if (id->versao != m.versao)
    return falha("o pacote oferecido como versão " + m.versao + " foi assinado como versão " + id->versao);
  if (id->plataforma != cfg.plataforma)
    return falha("o pacote foi assinado para " + id->plataforma + ", e este computador é " + cfg.plataforma);
  auto atual = ler_versao_semantica(cfg.versao_atual);
  // Equal counts as not newer: with 0.2.0 installed, a package signed as 0.2.0 is refused.
  if (atual && comparar_versoes(id->versao_lida, *atual) <= 0)
    return falha("o pacote assinado como versão " + id->versao + " não é mais novo que a versão instalada (" +
                 cfg.versao_atual + ")");
  return {};
}

}  // namespace

std::string texto_backup_em_andamento(const std::string& id) {
  return "Há um backup em andamento (" + id + "). A atualização fica para quando ele terminar.";
}
std::string texto_sem_busca(const std::string& erro) {
  return "Não foi possível procurar atualizações agora (" + erro + "). Confira a internet e tente de novo.";
}
std::string texto_recusada(const std::string& versao, const std::string& motivo, const std::string& atual) {
  return "A versão " + versao + " oferecida foi recusada (" + motivo + "). O zelt.studio continua na versão " + atual + ".";
}
std::string texto_nao_concluida(const std::string& erro) {
  return "A atualização não foi concluída (" + erro + "). Nada foi alterado; tente de novo.";
}
// Chosen when substituir_arquivos reports that some files had already been swapped and could not
// be restored.
std::string texto_troca_pela_metade(const std::string& erro) {
  return "A atualização não foi concluída (" + erro +
         "). Alguns arquivos do programa já tinham sido trocados e não puderam voltar agora: a pasta do programa "
         "fica com parte da versão nova e parte da anterior até o zelt.studio abrir de novo e desfazer a troca.";
}
std::string texto_pasta_ocupada(const std::string& pasta) {
  return "Outra atualização está sendo instalada ou desfeita na pasta do programa (" + pasta +
         "). Tente de novo quando ela terminar.";
}
std::string texto_pasta_sem_gravacao(const std::string& pasta) {
  return "A pasta do programa (" + pasta +
         ") não aceita gravação por este usuário. Peça a quem administra este computador para instalar a "
         "atualização.";
}

Atualizador::Atualizador(const CamadaHttp& http, ConfigAtualizacao config, VigiasAtualizacao vigias)
    : camada_(http), config_(std::move(config)), vigias_(std::move(vigias)) {
  // Every file operation dereferences config_.es without further checks, so construction refuses a
  // missing one.
  if (!config_.es) throw std::invalid_argument("atualizador sem acesso a arquivos");
}

Status Atualizador::verificador() const {
  if (config_.endereco.empty() || !endereco_aceito(config_.endereco))
    return falha("O endereço de atualizações desta compilação não é válido (" + config_.endereco +
                 "): ele precisa começar com https://, ou com http:// só para este computador.");
  // Only parsing is checked here; a key that parses can still fail to verify a package later.
  if (auto c = ler_chave_publica(config_.chave_publica); !c) return falha(c.erro());
  return {};
}

Resultado<Manifesto> Atualizador::buscar() const {
  // The manifest text is capped at 1 MiB before ler_manifesto filters it for this platform.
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
  // Not newer: info goes back with only ativo and atual set, and any earlier pending manifest is
  // left as it was.
  if (atual && comparar_versoes(m->versao_lida, *atual) <= 0) return info;
  if (auto p = conferir_pacote_oferecido(*m, config_); !p)
    return falha(texto_recusada(m->versao, p.erro(), config_.versao_atual));
  info.disponivel = true;
  info.versao = m->versao;
  info.notas = m->notas;
  info.data = m->data;
  std::lock_guard lk(mu_);
  // Stored only after the package check passes, under mu_ because instalar may take it from
  // another thread.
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
  // try_to_lock: a second install in this process fails at once instead of waiting behind the
  // first.
  std::unique_lock instalando(instalando_, std::try_to_lock);
  if (!instalando.owns_lock()) return falha(std::string(kAtualizacaoEmCurso));
  std::optional<Manifesto> m;
  {
    std::lock_guard lk(mu_);
    // Moved out and reset together, so one pending manifest is installed at most once.
    m = std::move(pendente_);
    pendente_.reset();
  }
  if (!m) {
    // No pending manifest: the same configuration and version checks as verificar run again; the
    // package's signed identity is checked later in baixar_e_instalar.
    if (auto v = verificador(); !v) return falha(v.erro());
    auto achado = buscar();
    if (!achado) return falha(achado.erro());
    auto atual = ler_versao_semantica(config_.versao_atual);
    if (atual && comparar_versoes(achado->versao_lida, *atual) <= 0) return falha(std::string(kVersaoMaisRecente));
    m = std::move(*achado);
  }
  const std::string& inst = config_.pasta_instalacao;
  if (!pasta_gravavel(inst)) return falha(texto_pasta_sem_gravacao(inst));
  auto raiz = abrir_raiz(*config_.es, inst);
  if (!raiz) return falha(texto_nao_concluida(inst + ": " + texto_da_falha(raiz.erro())));
  // One installation at a time in the folder, whichever process runs it: held until its working
  // folder is gone.
  auto trava = TravaDaPasta::tomar(*config_.es, raiz->fd(), std::chrono::steady_clock::now());
  if (!trava) {
    const int e = trava.erro().numero;
    // Contention or interruption means another installer holds the folder; permission and
    // read-only errors mean this user cannot write it; anything else is a plain failure naming the
    // lock file.
    if (e == EWOULDBLOCK || e == EAGAIN || e == EINTR) return falha(texto_pasta_ocupada(inst));
    if (e == EACCES || e == EPERM || e == EROFS) return falha(texto_pasta_sem_gravacao(inst));
    return falha(texto_nao_concluida(inst + "/" + kTravaDaPasta + ": " + texto_da_falha(trava.erro())));
  }
  return baixar_e_instalar(*m, progresso, raiz->fd());
}

void Atualizador::encerrar_instalacao_interrompida() {
  (void)limpar_pasta_do_programa(*config_.es, config_.pasta_instalacao);
  limpar_downloads();
}

void Atualizador::limpar_downloads() {
  // Both the configured downloads folder, when set, and the temporary folder are cleaned, each
  // only of entries with the download prefix.
  if (!config_.pasta_downloads.empty())
    (void)limpar_pastas_de_trabalho(*config_.es, config_.pasta_downloads, kPrefixoDownload);
  (void)limpar_pastas_de_trabalho(*config_.es, pasta_temporaria(), kPrefixoDownload);
}

std::string Atualizador::pasta_temporaria() const {
  if (!config_.pasta_temporaria.empty()) return config_.pasta_temporaria;
  std::error_code ec;
  std::string tmp = fs::temp_directory_path(ec).string();
  // Falls back to /tmp when the system gives an error or an empty path.
  return ec || tmp.empty() ? "/tmp" : tmp;
}

Status Atualizador::baixar_e_instalar(const Manifesto& m, const ProgressoDownload& progresso, int raiz) {
  // Checked again because m is either a manifest kept earlier or one just fetched by instalar that
  // has not been through this check.
  if (auto p = conferir_pacote_oferecido(m, config_); !p) return falha(texto_recusada(m.versao, p.erro(), config_.versao_atual));
  auto chave = ler_chave_publica(config_.chave_publica);
  if (!chave) return falha(texto_nao_concluida(chave.erro()));
  auto assinatura = ler_assinatura(m.assinatura);
  if (!assinatura) return falha(texto_nao_concluida(assinatura.erro()));
  Es& es = *config_.es;
  const std::string& inst = config_.pasta_instalacao;
  // What an earlier installation left (the program ended part of the way) is finished first.
  (void)limpar_pasta_do_programa_travada(es, raiz, inst);
  limpar_downloads();

  // The package is downloaded and its signature checked outside the installation folder, in a folder
  // no other user can write: a package that fails here never comes near the program files.
  std::string downloads = config_.pasta_downloads;
  while (downloads.size() > 1 && downloads.ends_with('/')) downloads.pop_back();
  if (downloads.empty()) return falha(texto_nao_concluida("esta compilação não tem uma pasta para baixar o pacote"));
  auto pai = abrir_raiz(es, pasta_mae(downloads));
  if (!pai) return falha(texto_nao_concluida(pasta_mae(downloads) + ": " + texto_da_falha(pai.erro())));
  auto propria = abrir_pasta_propria(es, pai->fd(), downloads.substr(downloads.find_last_of('/') + 1), true);
  if (!propria) return falha(texto_nao_concluida("pasta " + downloads + ": " + texto_da_falha(propria.erro())));
  int erro = 0;
  auto baixa = PastaDeTrabalho::criar(es, propria->fd(), downloads, kPrefixoDownload, erro);
  if (!baixa) return falha(texto_nao_concluida(baixa.erro()));
  // O_EXCL with mode 0600: the package file is always newly created in the fresh work folder,
  // readable only by this user.
  auto fd = es.abrir_em(baixa->fd(), "pacote.tar.gz", O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!fd) return falha(texto_nao_concluida("pacote: " + texto_da_falha(fd.erro())));
  Status baixado = baixar_arquivo(camada_, m.url, config_.http, config_.download, *fd, progresso);
  // A close error replaces the result only when the download itself succeeded, so a download error
  // is never hidden.
  if (auto c = es.fechar(*fd); !c && baixado) baixado = falha("pacote: " + texto_da_falha(c.erro()));
  if (!baixado) return falha(texto_nao_concluida(baixado.erro()));
  // The signature is checked and the package unpacked through one open file: the bytes unpacked are
  // the bytes checked, whatever becomes of the names on the way to it.
  auto lido = abrir_arquivo_comum(es, baixa->fd(), "pacote.tar.gz", O_RDONLY);
  if (!lido) return falha(texto_nao_concluida("pacote: " + texto_da_falha(lido.erro())));
  DescritorEs pacote(es, *lido);
  // The /proc/self/fd path refers to this open descriptor, so the verifier and the unpacker both
  // read the file that was opened here.
  const std::string arquivo = "/proc/self/fd/" + std::to_string(pacote.fd());
  if (auto v = verificar_assinatura(arquivo, *assinatura, *chave); !v) return falha(texto_nao_concluida(v.erro()));

  auto trabalho = PastaDeTrabalho::criar(es, raiz, inst, kPrefixoDesempacotamento, erro);
  if (!trabalho) {
    // The unpacking folder lives inside the program folder, so permission errors there mean the
    // user cannot install.
    if (erro == EACCES || erro == EPERM || erro == EROFS) return falha(texto_pasta_sem_gravacao(inst));
    return falha(texto_nao_concluida(trabalho.erro()));
  }
  for (const char* sub : {"novo", "antigos"})
    if (auto c = es.criar_pasta_em(trabalho->fd(), sub, 0700); !c)
      return falha(texto_nao_concluida(std::string("pasta de trabalho: ") + texto_da_falha(c.erro())));
  // Unpacked into novo; antigos, created just before, is left for substituir_arquivos.
  auto itens = desempacotar(es, arquivo, trabalho->caminho() + "/novo", config_.limites);
  if (!itens) return falha(texto_nao_concluida(itens.erro()));
  bool tem_programa = false;
  for (const auto& it : *itens)
    if (!it.pasta && it.caminho == config_.executavel) tem_programa = true;
  if (!tem_programa) return falha(texto_nao_concluida("o pacote não contém o programa " + config_.executavel));
  // Runs before the final impedimento check, so every check that needs no file changes is done
  // before any program file is replaced.
  if (auto s = conferir_encaixe(es, raiz, *itens); !s) return falha(texto_nao_concluida(s.erro()));

  // A backup or a transfer that started during the download stops the installation here.
  if (auto i = impedimento()) return falha(*i);
  if (auto s = substituir_arquivos(es, raiz, trabalho->fd(), trabalho->caminho(), *itens); !s) {
    // A replacement that could not even be undone keeps its folder and plan for the next start.
    if (es.metadados_em(trabalho->fd(), kPlanoDaTroca)) trabalho->manter();
    // alterada selects the text saying the folder is left half replaced until the next start.
    return falha(s.erro().alterada ? texto_troca_pela_metade(s.erro().erro) : texto_nao_concluida(s.erro().erro));
  }
  return {};
}

}  // namespace zelt
