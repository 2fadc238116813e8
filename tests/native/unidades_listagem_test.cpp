// The listing's rules over fake volumes: kind, roles, verdicts, identity, file-size limit and order.
#include <gtest/gtest.h>

#include "apoio/unidades_apoio.hpp"
#include "comandos/json_paginas.hpp"
#include "unidades/listagem.hpp"

namespace zelt {
namespace {

using teste::PastaTempUnidades;

// Only the fields the verdict table varies are set here; uuid, nome_volume and fabricante keep
// their default-constructed values, and the identity and name tests set them afterwards.
DescricaoDisco descricao(std::string protocolo, bool interno, bool removivel, bool ejetavel, std::string modelo = "") {
  DescricaoDisco d;
  d.protocolo = std::move(protocolo);
  d.interno = interno;
  d.removivel = removivel;
  d.ejetavel = ejetavel;
  d.modelo = std::move(modelo);
  return d;
}

// One row of the verdict table: a raw volume plus every field of the resulting Unidade that is
// checked. The motivo strings are compared exactly, so an empty one means the row expects no
// reason text.
struct Caso {
  const char* nome;
  VolumeBruto v;
  // expected
  const char* tipo;
  const char* funcao;
  const char* motivo_funcao;
  bool incerta;
  bool pode_ejetar;
  const char* motivo_ejetar;
  bool pode_ser_destino;
  const char* motivo_destino;
  // The rows for vfat, msdos and FAT32 expect 4294967295 (2^32 − 1) bytes. The ext4, exfat, cifs
  // and tmpfs rows expect no limit.
  std::optional<std::uint64_t> limite;
  // The network share and the system disk may only be "destino". Every other row lets the user
  // pick both roles.
  std::vector<std::string> possiveis;
};

// Capacity is always 5000 and free space is 1000 unless given; the "sem espaço" row passes 0.
// raiz, local and somente_leitura keep their defaults, and the cases set them on the returned
// copy.
VolumeBruto vol(const std::string& montagem, const std::string& dispositivo, const std::string& fs,
                std::optional<DescricaoDisco> d, std::uint64_t livre = 1000) {
  VolumeBruto v;
  v.montagem = montagem;
  v.dispositivo = dispositivo;
  v.sistema_arquivos = fs;
  v.capacidade = 5000;
  v.livre = livre;
  v.descricao = std::move(d);
  return v;
}

// Each case is listed alone, so its verdict depends only on that volume, the home folder and the
// one denied mount set before the loop.
TEST(UnidadesListagem, TabelaDeTiposFuncoesEVeredictos) {
  PastaTempUnidades t;
  const std::vector<std::string> ambas = {"origem", "destino"};
  const std::vector<std::string> so_destino = {"destino"};
  // The root row expects pode_ser_destino true even though the root is read-only, because its
  // destination is this real, writable temporary folder.
  const std::string home = t.pasta("home");

  VolumeBruto raiz = vol("/", "/dev/vda2", "ext4", descricao("", true, false, false));
  raiz.raiz = true;
  raiz.somente_leitura = true;  // the root may be read-only: its verdict rests on the home folder
  // A non-local volume with no disk description becomes type "rede": it is not ejectable and only
  // "destino" is allowed.
  VolumeBruto rede = vol(t.pasta("nas"), "//nas/fotos", "cifs", std::nullopt);
  rede.local = false;
  VolumeBruto cartao_ro = vol(t.pasta("ro"), "/dev/sdc1", "exfat", descricao("USB", false, true, true));
  cartao_ro.somente_leitura = true;
  // Apart from writes being denied for its mount, this volume matches the fixed USB disk row, so
  // only motivo_destino differs.
  VolumeBruto sem_escrita = vol(t.pasta("negado"), "/dev/sdd1", "ext4", descricao("USB", false, false, true));

  // These rows pin how the type is derived. A protocol of "SECURE digital" gives cartao_sd even
  // with interno true, and USB with removivel gives removivel. A model containing "Disk IMAGE" or
  // the protocol "Virtual Interface" gives imagem. An empty protocol with no other hint gives
  // externo as an uncertain "origem"; if the device is also not a /dev path, ejecting is refused.
  std::vector<Caso> casos = {
      {"cartão SD no leitor", vol(t.pasta("sd"), "/dev/mmcblk0p1", "exfat", descricao("SECURE digital", true, true, true)),
       "cartao_sd", "origem", "cartão em leitor Secure Digital", false, true, "", true, "", std::nullopt, ambas},
      {"disco USB fixo", vol(t.pasta("usb"), "/dev/sdb1", "ext4", descricao("USB", false, false, true)), "externo",
       "destino", "disco externo fixo", false, true, "", true, "", std::nullopt, ambas},
      {"pendrive", vol(t.pasta("pen"), "/dev/sdb1", "vfat", descricao("USB", false, true, true)), "removivel", "origem",
       "mídia removível", false, true, "", true, "", 4294967295ull, ambas},
      {"imagem por modelo", vol(t.pasta("img"), "/dev/loop3", "msdos", descricao("", false, false, false, "Minha Disk IMAGE")),
       "imagem", "origem", "imagem de disco", false, true, "", true, "", 4294967295ull, ambas},
      {"imagem por protocolo", vol(t.pasta("loop"), "/dev/loop0", "FAT32", descricao("Virtual Interface", false, false, true)),
       "imagem", "origem", "imagem de disco", false, true, "", true, "", 4294967295ull, ambas},
      {"compartilhamento de rede", rede, "rede", "destino", "unidade de rede", false, false,
       "unidade de rede (desconecte pelo gerenciador de arquivos)", true, "", std::nullopt, so_destino},
      {"disco do sistema", raiz, "interno", "destino", "disco do sistema (a pasta pessoal)", false, false,
       "é o disco do sistema", true, "", std::nullopt, so_destino},
      {"sem protocolo", vol(t.pasta("semproto"), "/dev/sdc1", "ext4", descricao("", false, false, false)), "externo",
       "origem", "o sistema não informou se é mídia removível ou disco fixo", true, true, "", true, "", std::nullopt,
       ambas},
      {"sem descrição nem dispositivo", vol(t.pasta("tmpfs"), "tmpfs", "tmpfs", std::nullopt), "externo", "origem",
       "o sistema não informou se é mídia removível ou disco fixo", true, false, "o sistema não informou o dispositivo",
       true, "", std::nullopt, ambas},
      {"disco interno", vol(t.pasta("nvme"), "/dev/nvme0n1p3", "ext4", descricao("PCI-Express", true, false, false)),
       "interno", "destino", "disco interno", false, false, "disco interno do computador", true, "", std::nullopt, ambas},
      {"externo com protocolo, não ejetável", vol(t.pasta("sata"), "/dev/sde1", "ext4", descricao("SATA", false, false, false)),
       "externo", "destino", "disco externo fixo", false, true, "", true, "", std::nullopt, ambas},
      {"somente leitura", cartao_ro, "removivel", "origem", "mídia removível", false, true, "", false, "somente leitura",
       std::nullopt, ambas},
      {"sem permissão", sem_escrita, "externo", "destino", "disco externo fixo", false, true, "", false,
       "sem permissão de escrita", std::nullopt, ambas},
      {"sem espaço", vol(t.pasta("cheio"), "/dev/sdf1", "ext4", descricao("USB", false, false, true), 0), "externo",
       "destino", "disco externo fixo", false, true, "", false, "sem espaço livre", std::nullopt, ambas},
  };

  // Home and denied writes stay set for the whole loop. definir replaces the volume list on each
  // pass, which is why exactly one unit is expected.
  teste::FonteDeTeste f;
  f->definir_home(home);
  f->negar_escrita(sem_escrita.montagem);
  for (const auto& c : casos) {
    f->definir({c.v});
    // valor() assumes the listing succeeded. The size is asserted before indexing so a wrong count
    // stops this case instead of reading past the end.
    ListaUnidades l = listar_volumes(*f).valor();
    ASSERT_EQ(l.unidades.size(), 1u) << c.nome;
    const Unidade& u = l.unidades[0];
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(u.tipo, c.tipo);
    EXPECT_EQ(u.funcao, c.funcao);
    // With no manual choice, the role shown must be the automatic one. Each freshly listed unit is
    // connected, not ejected, and has no disconnect time.
    EXPECT_EQ(u.funcao_auto, c.funcao);
    EXPECT_FALSE(u.funcao_manual);
    EXPECT_EQ(u.motivo_funcao, c.motivo_funcao);
    EXPECT_EQ(u.funcao_incerta, c.incerta);
    EXPECT_EQ(u.pode_ejetar, c.pode_ejetar);
    EXPECT_EQ(u.motivo_ejetar, c.motivo_ejetar);
    EXPECT_EQ(u.pode_ser_destino, c.pode_ser_destino);
    EXPECT_EQ(u.motivo_destino, c.motivo_destino);
    EXPECT_EQ(u.limite_arquivo, c.limite);
    EXPECT_EQ(u.funcoes_possiveis, c.possiveis);
    EXPECT_TRUE(u.conectada);
    EXPECT_FALSE(u.desconectada_em.has_value());
    EXPECT_FALSE(u.ejetada);
  }
}

TEST(UnidadesListagem, DiscoDoSistemaUsaAPastaPessoal) {
  PastaTempUnidades t;
  VolumeBruto raiz = vol("/", "/dev/vda2", "ext4", std::nullopt);
  raiz.raiz = true;
  raiz.capacidade = 100;
  // The used space is clamped to 0 rather than computed as 100 − 300, which would wrap around in
  // an unsigned value.
  raiz.livre = 300;  // more free than capacity: used is 0
  teste::FonteDeTeste f;
  f->definir({raiz});
  f->definir_home(t.pasta("casa"));
  Unidade u = listar_volumes(*f).valor().unidades.at(0);
  EXPECT_EQ(u.caminho, t.pasta("casa"));
  EXPECT_EQ(u.montagem, "/");
  EXPECT_EQ(u.nome_volume, "Disco do sistema");
  EXPECT_TRUE(u.disco_do_sistema);
  EXPECT_TRUE(u.gravavel);
  EXPECT_EQ(u.usado, 0u);
  // The root volume has no description and so no uuid, so its id takes the "f-" form used for
  // drives without a uuid.
  EXPECT_EQ(u.id.substr(0, 2), "f-");

  // Without HOME the system disk is not writable and its folder is the mount point.
  f->definir_home(std::nullopt);
  // Clearing the home folder and listing again makes the same root volume fall back to its mount
  // point, which is not writable.
  u = listar_volumes(*f).valor().unidades.at(0);
  EXPECT_EQ(u.caminho, "/");
  EXPECT_FALSE(u.gravavel);
  EXPECT_EQ(u.motivo_destino, "sem permissão de escrita");
}

// Volumes with a uuid get "v-" plus the lower-cased uuid, local ones without a uuid get "f-" plus
// a hex hash, and network shares get "r-" plus a hex hash. The hash values are pinned, so any
// change to what feeds the hash will fail these rows.
TEST(UnidadesListagem, IdentidadesExatas) {
  PastaTempUnidades t;
  DescricaoDisco com_uuid = descricao("USB", false, true, true);
  com_uuid.uuid = "9641-7D88";
  DescricaoDisco ext = descricao("USB", false, false, true);
  ext.uuid = "0B1C2D3E-AAAA-BBBB-CCCC-0123456789AB";
  DescricaoDisco sem_uuid = descricao("USB", false, true, true);
  sem_uuid.nome_volume = "  CARTAO\t";  // trimmed before it enters the identity
  DescricaoDisco disco = descricao("USB", false, false, true);
  disco.nome_volume = "DISCO";
  disco.fabricante = "Fabricante ";
  disco.modelo = "Modelo X";
  VolumeBruto r1 = vol(t.pasta("nas"), "//nas/fotos", "cifs", std::nullopt);
  r1.local = false;
  VolumeBruto r2 = vol(t.pasta("nfs"), "nas:/dados", "nfs4", std::nullopt);
  r2.local = false;

  struct {
    VolumeBruto v;
    const char* id;
  } casos[] = {
      {vol(t.pasta("a"), "/dev/sdb1", "vfat", com_uuid), "v-9641-7d88"},
      {vol(t.pasta("b"), "/dev/sdc1", "ext4", ext), "v-0b1c2d3e-aaaa-bbbb-cccc-0123456789ab"},
      {[&] {
         auto v = vol(t.pasta("c"), "/dev/sdd1", "vfat", sem_uuid);
         v.capacidade = 64000000;
         return v;
       }(),
       "f-44d195eef11d9eef"},
      {[&] {
         auto v = vol(t.pasta("d"), "/dev/sde1", "ext4", disco);
         v.capacidade = 500000000000;
         return v;
       }(),
       "f-1d56d62d059b7a01"},
      {r1, "r-1b22815a98164bb2"},
      {r2, "r-ebb06e4709e2c655"},
  };
  for (const auto& c : casos) {
    // descrever_volume is called directly with no second argument, so identity is checked without
    // going through a source or a listing.
    Unidade u = descrever_volume(c.v, std::nullopt);
    EXPECT_EQ(u.id, c.id) << c.v.montagem;
  }
  // The UUID keeps the system's form; only the id is lower case.
  EXPECT_EQ(descrever_volume(casos[1].v, std::nullopt).uuid, "0B1C2D3E-AAAA-BBBB-CCCC-0123456789AB");
}

// Text coming from the system is repaired and trimmed. The lone 0xFF byte becomes U+FFFD (EF BF
// BD), Unicode spaces are trimmed (a leading em space, a trailing no-break space), and the mount
// point is repaired but keeps its inner text.
TEST(UnidadesListagem, NomesDoSistemaSaoReparadosEAparados) {
  DescricaoDisco d = descricao("  USB\xC2\xA0", false, true, true);
  d.nome_volume = "\xE2\x80\x83" "Fotos \xFF";
  d.fabricante = "\tSanDisco ";
  Unidade u = descrever_volume(vol("/media/x/Sem\xFFNome", "/dev/sdb1", " vfat ", d), std::nullopt);
  EXPECT_EQ(u.nome_volume, "Fotos \xEF\xBF\xBD");
  EXPECT_EQ(u.protocolo, "USB");
  EXPECT_EQ(u.fabricante, "SanDisco");
  EXPECT_EQ(u.sistema_arquivos, "vfat");
  EXPECT_EQ(u.montagem, "/media/x/Sem\xEF\xBF\xBDNome");
  // No label: the last component of the mount point names the drive.
  u = descrever_volume(vol("/media/ana/Backup 2026/", "/dev/sdb1", "ext4", std::nullopt), std::nullopt);
  EXPECT_EQ(u.nome_volume, "Backup 2026");
}

// Types are ordered as SD card and removable together, then externo, imagem, rede and interno.
// Within a group, names compare by raw bytes: upper case before lower case, and the UTF-8 "Água"
// after all ASCII names.
TEST(UnidadesListagem, OrdemPorTipoENomeEmBytes) {
  auto com = [](const char* nome, DescricaoDisco d) {
    d.nome_volume = nome;
    return vol(std::string("/media/") + nome, "/dev/sdx1", "ext4", d);
  };
  DescricaoDisco sd = descricao("Secure Digital", true, true, true);
  DescricaoDisco pen = descricao("USB", false, true, true);
  DescricaoDisco ext = descricao("USB", false, false, true);
  DescricaoDisco img = descricao("Virtual Interface", false, false, true);
  DescricaoDisco interno = descricao("SATA", true, false, false);
  // With no description and no label, the share is named "rede" after the last component of its
  // mount point.
  VolumeBruto rede = vol("/mnt/rede", "//nas/x", "cifs", std::nullopt);
  rede.local = false;
  std::vector<Unidade> us;
  for (const auto& v : {com("Interno", interno), com("imagem", img), rede, com("Externo", ext), com("b", sd),
                        com("B", pen), com("Ba", sd), com("a", pen), com("\xC3\x81gua", sd)})
    us.push_back(descrever_volume(v, std::nullopt));
  ordenar_unidades(us);
  std::vector<std::string> nomes;
  for (const auto& u : us) nomes.push_back(u.nome_volume);
  EXPECT_EQ(nomes, (std::vector<std::string>{"B", "Ba", "a", "b", "\xC3\x81gua", "Externo", "imagem", "rede",
                                             "Interno"}));
}

// The JSON object keeps insertion order, so both the top-level keys and each unit's fields are
// pinned in sequence. Absent optionals such as limite_arquivo and desconectada_em appear as null,
// not as missing keys.
TEST(UnidadesListagem, ListaCompletaEmJsonNaOrdemDosCampos) {
  PastaTempUnidades t;
  teste::FonteDeTeste f;
  f->definir({volume_cartao_sd(t.pasta("c"), "EOS", "ABCD-0001")});
  // 8ull << 30 is 8 GiB. It is reported unchanged under "memoria".
  f->definir_memoria(8ull << 30);
  ListaUnidades l = listar_volumes(*f).valor();
  json_ordenado j = para_json(l);
  std::vector<std::string> chaves;
  for (auto it = j.begin(); it != j.end(); ++it) chaves.push_back(it.key());
  EXPECT_EQ(chaves, (std::vector<std::string>{"unidades", "memoria", "sistema", "avisos"}));
  EXPECT_EQ(j["sistema"], "Linux");
  EXPECT_EQ(j["memoria"], 8ull << 30);
  EXPECT_TRUE(j["avisos"].empty());
  const auto& u = j["unidades"][0];
  std::vector<std::string> campos;
  for (auto it = u.begin(); it != u.end(); ++it) campos.push_back(it.key());
  EXPECT_EQ(campos, (std::vector<std::string>{
                        "id", "caminho", "montagem", "nome_volume", "sistema_arquivos", "capacidade", "usado", "livre",
                        "somente_leitura", "gravavel", "local", "interno", "removivel", "ejetavel", "protocolo",
                        "fabricante", "modelo", "uuid", "dispositivo", "tipo", "disco_do_sistema", "limite_arquivo",
                        "pode_ser_destino", "motivo_destino", "funcao", "funcao_auto", "funcao_manual",
                        "funcao_incerta", "motivo_funcao", "funcoes_possiveis", "conectada", "desconectada_em",
                        "pode_ejetar", "motivo_ejetar", "ejetada"}));
  // The card's uuid "ABCD-0001" appears lower-cased in its id.
  EXPECT_EQ(u["id"], "v-abcd-0001");
  EXPECT_TRUE(u["limite_arquivo"].is_null());
  EXPECT_TRUE(u["desconectada_em"].is_null());
  // A single call to listar_volumes asks the source for exactly one listing.
  EXPECT_EQ(f->listagens(), 1);
}

// The test runs against this machine's real mounts, so it checks only invariants: the list
// succeeds, the system is Linux, memory is reported, nothing under /proc or /sys is listed, and
// "/" is flagged as the system disk.
TEST(UnidadesListagem, SistemaRealNuncaFalha) {
  // Whatever this machine mounts, a listing comes back and the system disk is in it.
  auto lida = listar_volumes(*fonte_do_sistema(es_do_sistema()));
  ASSERT_TRUE(lida) << lida.erro();
  const ListaUnidades& l = *lida;
  EXPECT_EQ(l.sistema, "Linux");
  EXPECT_GT(l.memoria, 0u);
  bool tem_raiz = false;
  for (const auto& u : l.unidades) {
    // tem_raiz takes the flag of the "/" entry itself, so a "/" listed without disco_do_sistema
    // still fails the test.
    if (u.montagem == "/") tem_raiz = u.disco_do_sistema;
    EXPECT_FALSE(u.montagem.starts_with("/proc")) << u.montagem;
    EXPECT_FALSE(u.montagem.starts_with("/sys")) << u.montagem;
  }
  EXPECT_TRUE(tem_raiz);
}

}  // namespace
}  // namespace zelt
