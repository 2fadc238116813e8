/*
 * Turns each raw volume from the mount source into a Unidade record, then sorts the list.
 * listar_volumes asks the source for the volumes and the home folder once, passes each volume with
 * that home to descrever_volume, and orders the records with ordenar_unidades before adding the
 * memory and system name. descrever_volume derives every field in a fixed sequence: cleaned texts,
 * volume name, space, writability, kind, file-size limit, destination verdict, automatic role,
 * eject verdict and id. Later steps read fields that earlier ones set, so their order matters.
 */
#include "unidades/listagem.hpp"

#include <algorithm>

#include "comum/sha256.hpp"
#include "unidades/texto.hpp"

namespace zelt {

namespace {

// Strips trailing slashes, keeping a lone '/', and returns what follows the last '/'. For example,
// "/media/x/USB/" gives "USB", and "/" gives "".
std::string ultimo_componente(const std::string& ponto) {
  std::string p = ponto;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto i = p.rfind('/');
  std::string r = i == std::string::npos ? p : p.substr(i + 1);
  return r;
}

// Returns the first 16 hex digits (64 bits) of the text's SHA-256, used as a short id suffix that
// stays the same for the same input.
std::string hash16(const std::string& s) {
  Digest d = sha256(s);
  return hex_minusculo(d).substr(0, 16);
}

// True only for a path that starts with one of these prefixes and has something after it:
// "/dev/sda1" passes, while "/dev/sd" alone does not.
bool eh_dispositivo_de_disco(const std::string& d) {
  static const char* prefixos[] = {"/dev/sd", "/dev/mmcblk", "/dev/nvme", "/dev/loop", "/dev/vd"};
  for (const char* p : prefixos)
    if (d.rfind(p, 0) == 0 && d.size() > std::char_traits<char>::length(p)) return true;
  return false;
}

// Sort rank of a kind, where lower comes first; an unknown kind ranks 5, after every named one.
int ordem_do_tipo(const std::string& t) {
  if (t == "cartao_sd" || t == "removivel") return 0;
  if (t == "externo") return 1;
  if (t == "imagem") return 2;
  if (t == "rede") return 3;
  if (t == "interno") return 4;
  return 5;
}

}  // namespace

Unidade descrever_volume(const VolumeBruto& v, const std::optional<std::string>& home) {
  Unidade u;
  // A missing description falls back to a default-built DescricaoDisco, so no later step has to
  // test for it.
  DescricaoDisco d = v.descricao.value_or(DescricaoDisco{});
  d.nome_volume = texto_do_sistema(d.nome_volume);
  d.protocolo = texto_do_sistema(d.protocolo);
  d.fabricante = texto_do_sistema(d.fabricante);
  d.modelo = texto_do_sistema(d.modelo);
  d.uuid = utf8_reparado(d.uuid);

  // Paths are kept as they are (only made valid text): trimming would name another folder.
  u.montagem = utf8_reparado(v.montagem);
  u.dispositivo = utf8_reparado(v.dispositivo);
  u.sistema_arquivos = texto_do_sistema(v.sistema_arquivos);
  u.somente_leitura = v.somente_leitura;
  u.local = v.local;
  u.disco_do_sistema = v.raiz;
  u.interno = d.interno;
  u.removivel = d.removivel;
  u.ejetavel = d.ejetavel;
  u.protocolo = d.protocolo;
  u.fabricante = d.fabricante;
  u.modelo = d.modelo;
  u.uuid = d.uuid;

  // The name is chosen in this order: the disk's own volume name, a fixed label for the root
  // volume, else the mount point's last component.
  if (!d.nome_volume.empty()) u.nome_volume = d.nome_volume;
  else if (v.raiz) u.nome_volume = "Disco do sistema";
  else u.nome_volume = texto_do_sistema(ultimo_componente(u.montagem));

  u.capacidade = v.capacidade;
  u.livre = v.livre;
  // Clamped at zero when the reported free space exceeds capacity: capacity 100 with free 120
  // gives used 0.
  u.usado = u.capacidade > u.livre ? u.capacidade - u.livre : 0;

  // The root volume is writable only when a home folder is known, because its destination is that
  // folder. A read-only mount is never writable, whatever the source says.
  if (v.raiz) u.gravavel = home.has_value() && v.gravavel;
  else if (v.somente_leitura) u.gravavel = false;
  else u.gravavel = v.gravavel;

  // The root volume's usable path is the home folder, not its mount point; every other volume uses
  // its mount point.
  u.caminho = v.raiz && home ? utf8_reparado(*home) : u.montagem;

  std::string protocolo = minusculas_unicode(u.protocolo);
  std::string modelo = minusculas_unicode(u.modelo);
  // Kind tests run in order and the first match wins. Network comes before image, and image before
  // internal, so a network or image volume is never called internal.
  if (!u.local) u.tipo = "rede";
  else if (protocolo == "virtual interface") u.tipo = "imagem";
  else if (modelo.find("disk image") != std::string::npos) u.tipo = "imagem";
  else if (v.raiz || (u.interno && !u.removivel)) u.tipo = "interno";
  else if (protocolo == "secure digital") u.tipo = "cartao_sd";
  else if (u.removivel) u.tipo = "removivel";
  else u.tipo = "externo";

  std::string fs = minusculas_unicode(u.sistema_arquivos);
  // Only FAT-family file systems get a per-file limit; for the others it stays unset.
  if (fs == "fat" || fs == "vfat" || fs == "msdos" || fs == "fat32") u.limite_arquivo = LIMITE_FAT;

  // The root volume skips the read-only test and is judged by gravavel alone, which already
  // reflects the home folder.
  if (u.somente_leitura && !v.raiz) u.pode_ser_destino = false, u.motivo_destino = "somente leitura";
  else if (!u.gravavel) u.pode_ser_destino = false, u.motivo_destino = "sem permissão de escrita";
  else if (u.livre == 0) u.pode_ser_destino = false, u.motivo_destino = "sem espaço livre";
  else u.pode_ser_destino = true;

  std::string funcao;
  // Role rules run in order. A local volume that has no protocol and none of the flags is guessed
  // a source and marked uncertain, while one that reports a protocol defaults to destination.
  if (v.raiz) funcao = "destino", u.motivo_funcao = "disco do sistema (a pasta pessoal)";
  else if (!u.local) funcao = "destino", u.motivo_funcao = "unidade de rede";
  else if (u.tipo == "imagem") funcao = "origem", u.motivo_funcao = "imagem de disco";
  else if (protocolo == "secure digital") funcao = "origem", u.motivo_funcao = "cartão em leitor Secure Digital";
  else if (u.removivel) funcao = "origem", u.motivo_funcao = "mídia removível";
  else if (u.interno) funcao = "destino", u.motivo_funcao = "disco interno";
  else if (u.ejetavel) funcao = "destino", u.motivo_funcao = "disco externo fixo";
  else if (u.protocolo.empty()) {
    funcao = "origem";
    u.motivo_funcao = "o sistema não informou se é mídia removível ou disco fixo";
    u.funcao_incerta = true;
  } else {
    funcao = "destino", u.motivo_funcao = "disco externo fixo";
  }
  // funcao starts as the automatic role; funcao_manual set to false records that no user choice
  // overrides it.
  u.funcao = u.funcao_auto = funcao;
  u.funcao_manual = false;
  // Root and network volumes can only be destinations; every other volume may take either role.
  if (v.raiz || !u.local) u.funcoes_possiveis = {"destino"};
  else u.funcoes_possiveis = {"origem", "destino"};
  // A freshly described volume is connected and not ejected, and it has no disconnection time.
  u.conectada = true;
  u.desconectada_em.reset();
  u.ejetada = false;

  // Eject verdict in order: an image with a disk device path is ejectable even when flagged
  // internal, because the image test comes before the internal check.
  if (!u.local) u.pode_ejetar = false, u.motivo_ejetar = "unidade de rede (desconecte pelo gerenciador de arquivos)";
  else if (v.raiz) u.pode_ejetar = false, u.motivo_ejetar = "é o disco do sistema";
  else if (!eh_dispositivo_de_disco(u.dispositivo)) u.pode_ejetar = false, u.motivo_ejetar = "o sistema não informou o dispositivo";
  else if (u.tipo == "imagem") u.pode_ejetar = true;
  else if (u.interno && !u.removivel) u.pode_ejetar = false, u.motivo_ejetar = "disco interno do computador";
  else u.pode_ejetar = true;

  // Id preference: the lower-cased UUID ("v-"); else a hash of a local volume's name, size, file
  // system, vendor and model ("f-"); else a hash of the network device ("r-"). An "f-" id changes
  // whenever any of those fields changes.
  if (!u.uuid.empty()) {
    u.id = "v-" + minusculas_unicode(u.uuid);
  } else if (u.local) {
    u.id = "f-" + hash16(u.nome_volume + "|" + std::to_string(u.capacidade) + "|" + u.sistema_arquivos + "|" +
                         u.fabricante + "|" + u.modelo);
  } else {
    u.id = "r-" + hash16(u.dispositivo);
  }
  return u;
}

void ordenar_unidades(std::vector<Unidade>& us) {
  // stable_sort keeps the source's order for volumes with the same kind and byte-identical names.
  std::stable_sort(us.begin(), us.end(), [](const Unidade& a, const Unidade& b) {
    int ra = ordem_do_tipo(a.tipo), rb = ordem_do_tipo(b.tipo);
    if (ra != rb) return ra < rb;
    return a.nome_volume.compare(b.nome_volume) < 0;
  });
}

Resultado<ListaUnidades> listar_volumes(FonteMontagens& fonte) {
  auto volumes = fonte.volumes();
  // A failure from the source stops the listing and returns the source's reason inside the fixed
  // message.
  if (!volumes) return falha("Não foi possível listar as unidades: " + volumes.erro() + ". Tente de novo em instantes.");
  ListaUnidades l;
  std::optional<std::string> home = fonte.pasta_pessoal();
  for (const auto& v : *volumes) l.unidades.push_back(descrever_volume(v, home));
  ordenar_unidades(l.unidades);
  l.memoria = fonte.memoria();
  l.sistema = "Linux";
  return l;
}

}  // namespace zelt
