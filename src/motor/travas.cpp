#include "motor/travas.hpp"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "comum/sha256.hpp"
#include "motor/nomes.hpp"
#include "plataforma/montagens.hpp"
#include "plataforma/pasta_privada.hpp"

namespace zelt::motor {

namespace {

// The media folder's path within its file system, folded as `dobra`; `real` is the destination folder
// with every link resolved, on device `dispositivo`. The mount of that file system holding it, the one with the
// longest mount point, gives the path: the mount's own folder of the file system, then the rest.
std::string caminho_no_sistema(const std::vector<Montagem>& montagens, dev_t dispositivo, const std::string& real,
                               const std::string& pasta_midia, DobraDeNomes dobra) {
  std::string dentro = real;
  std::optional<std::size_t> melhor;
  for (const auto& m : montagens) {
    if (m.maior != major(dispositivo) || m.menor != minor(dispositivo)) continue;
    const std::string ponto = m.ponto == "/" ? "" : m.ponto;
    if (!(real == ponto || real.starts_with(ponto + "/")) || (melhor && ponto.size() <= *melhor)) continue;
    melhor = ponto.size();
    dentro = m.raiz + "/" + real.substr(ponto.size());
  }
  const std::string junto = dentro + "/" + pasta_midia;
  std::string caminho;
  std::size_t i = 0;
  while (i <= junto.size()) {
    std::size_t fim = junto.find('/', i);
    if (fim == std::string::npos) fim = junto.size();
    const std::string parte = junto.substr(i, fim - i);
    if (!parte.empty() && parte != ".") caminho += "/" + parte;
    i = fim + 1;
  }
  return caminho_dobrado(caminho, dobra);
}

const char* const TEXTO_SEM_RESERVA = "Não foi possível reservar as pastas deste backup neste computador: ";

// The folder of the locks, this user's alone, reached from "/" through folders no other user can
// change (plataforma/pasta_privada.hpp): otherwise another user could create it first, hold its locks
// or swap it for another. One that is open to others is refused, not closed: a lock another user put
// in it meanwhile would stay.
Status preparar_pasta_de_travas(Es& es, const std::string& pasta) {
  if (pasta.empty() || pasta[0] != '/')
    return falha(std::string(TEXTO_SEM_RESERVA) +
                 "o cadastro de usuários deste computador não dá uma pasta pessoal a este usuário. Peça a quem "
                 "administra o computador que lhe dê uma.");
  auto fd = abrir_pasta_privada(es, pasta, PastaAberta::recusar);
  if (!fd) return falha(std::string(TEXTO_SEM_RESERVA) + fd.erro());
  (void)es.fechar(*fd);
  return {};
}

std::string texto_em_uso(const PastaDeMidia& p) {
  return "Outro backup está gravando agora na pasta «" + p.pasta_midia + "» de «" + p.destino +
         "», em outra janela ou programa deste computador. Espere ele terminar ou dê outro nome a esta mídia.";
}

}  // namespace

TravasDoTrabalho::TravasDoTrabalho(std::shared_ptr<Es> es, std::string pasta_de_travas)
    : es_(std::move(es)), pasta_(std::move(pasta_de_travas)) {}

Status TravasDoTrabalho::travar(const std::vector<PastaDeMidia>& pastas) {
  std::vector<std::string> novas;
  auto desfazer = [&] {
    for (const auto& a : novas) {
      soltar(travas_.at(a));
      travas_.erase(a);
    }
  };
  bool pasta_pronta = false;
  std::optional<std::vector<Montagem>> montagens;
  for (const auto& p : pastas) {
    auto real = es_->caminho_real(p.pasta_destino);
    auto st = real ? es_->metadados(*real, true) : ResultadoEs<struct stat>(falha_es(real.erro()));
    if (!st) continue;
    if (!montagens) {
      // Without the mount table the lock's key could name the folder apart from another program's.
      auto tabela = ler_tabela_de_montagens(*es_);
      if (!tabela) {
        desfazer();
        return falha(std::string(TEXTO_SEM_RESERVA) + tabela.erro() + ".");
      }
      montagens = ler_mountinfo(*tabela);
    }
    const std::string chave = std::to_string(major(st->st_dev)) + ":" + std::to_string(minor(st->st_dev)) + "\n" +
                              caminho_no_sistema(*montagens, st->st_dev, *real, p.pasta_midia,
                                                 es_->dobra_de_nomes(*real, p.sistema));
    const std::string arquivo = juntar_caminho(pasta_, hex_minusculo(sha256(chave)) + ".trava");
    if (travas_.count(arquivo)) continue;
    if (!pasta_pronta) {
      // The folder of the locks is this user's alone: nobody else can take, or plant, a lock there.
      if (auto s = preparar_pasta_de_travas(*es_, pasta_); !s) {
        desfazer();
        return s;
      }
      pasta_pronta = true;
    }
    auto fd = es_->travar(arquivo);
    if (!fd) {
      desfazer();
      if (fd.erro().numero == EWOULDBLOCK) return falha(texto_em_uso(p));
      return falha("Não foi possível reservar a pasta «" + p.pasta_midia + "» de «" + p.destino +
                   "» para este backup (" + fd.erro().texto + ").");
    }
    travas_.emplace(arquivo, Trava{arquivo, *fd});
    novas.push_back(arquivo);
  }
  return {};
}

void TravasDoTrabalho::soltar(const Trava& t) {
  // Removed while still held: whoever opened the old file meanwhile finds it gone and opens anew.
  (void)es_->remover(t.arquivo);
  (void)es_->fechar(t.fd);
}

Status conferir_pasta_de_travas(Es& es, const std::string& pasta) { return preparar_pasta_de_travas(es, pasta); }

void TravasDoTrabalho::soltar() {
  for (const auto& [arquivo, t] : travas_) soltar(t);
  travas_.clear();
}

}  // namespace zelt::motor
