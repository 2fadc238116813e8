// The mount table as the system writes it: escapes, read-only flags, and which lines stand for a drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "apoio/es_falhas.hpp"
#include "apoio/unidades_apoio.hpp"
#include "plataforma/montagens.hpp"
#include "unidades/fonte.hpp"
#include "unidades/listagem.hpp"

namespace zelt {
namespace {

// A desktop with a card, an external disk mounted twice, a share, binds and the system's own mounts.
const char* const TABELA = R"(21 27 0:20 / /proc rw,relatime - proc proc rw
22 27 0:21 / /sys rw,relatime - sysfs sysfs rw
23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=1k
25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw
27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda2 rw
28 27 254:0 /home/ana/fotos /srv/fotos rw,relatime shared:1 - ext4 /dev/vda2 rw
31 27 0:25 / /run rw,nosuid - tmpfs tmpfs rw
32 31 0:26 / /run/user/1000 rw - tmpfs tmpfs rw
33 27 8:1 / /home rw shared:3 - ext4 /dev/sda1 rw
40 31 179:1 / /run/media/ana/CART\303\203O\04001 rw,nosuid shared:50 - vfat /dev/mmcblk0p1 rw,uid=1000
41 27 8:17 / /media/ana/Backup\0402026 rw - exfat /dev/sdb1 rw
42 27 8:17 / /mnt/outra rw - exfat /dev/sdb1 rw
43 27 0:50 / /mnt/nas rw - nfs4 nas:/dados rw
44 27 0:51 / /tmp rw - tmpfs tmpfs rw
45 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro
46 27 0:52 / /media/ana/ram rw - tmpfs tmpfs rw
47 27 8:33 / /media/ana/ro ro,relatime - ext4 /dev/sdc1 rw
48 27 8:34 / /media/ana/ro2 rw,relatime - ext4 /dev/sdc2 ro,errors=remount-ro
49 33 8:15 / /boot/efi rw - vfat /dev/sda15 rw
50 27 0:60 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw
uma linha que não é da tabela
51 27 8:49 /sub /media/ana/parte rw - ext4 /dev/sdd1 rw
52 27 8:49 / /media/ana/inteiro rw - ext4 /dev/sdd1 rw
53 27 8:65 / /media/ana/tab\011e\134barra rw - ext4 /dev/sde1 rw
54 27 0:70 / /media/ana/sshfs rw - fuse.sshfs ana@host:/ rw
55 27 0:71 / /media/ana/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw
)";

TEST(UnidadesMontagens, DecodificaEscapesOctais) {
  struct Caso {
    const char* entrada;
    const char* saida;
  } casos[] = {
      {"/media/a\\040b", "/media/a b"},   {"tab\\011x", "tab\tx"},      {"barra\\134", "barra\\"},
      {"nl\\012", "nl\n"},                 {"\\303\\251", "\xC3\xA9"},   {"sem escape", "sem escape"},
      {"curto\\04", "curto\\04"},         {"nao\\08x", "nao\\08x"},     {"fim\\", "fim\\"},
  };
  for (const auto& c : casos) EXPECT_EQ(decodificar_octal(c.entrada), c.saida) << c.entrada;
}

TEST(UnidadesMontagens, LeCamposEOpcoesDeLeitura) {
  auto ms = ler_mountinfo(TABELA);
  ASSERT_EQ(ms.size(), 25u);  // the malformed line is skipped
  const Montagem* cartao = nullptr;
  const Montagem* ro = nullptr;
  const Montagem* ro2 = nullptr;
  for (const auto& m : ms) {
    if (m.origem == "/dev/mmcblk0p1") cartao = &m;
    if (m.ponto == "/media/ana/ro") ro = &m;
    if (m.ponto == "/media/ana/ro2") ro2 = &m;
  }
  ASSERT_TRUE(cartao && ro && ro2);
  EXPECT_EQ(cartao->ponto, "/run/media/ana/CARTÃO 01");
  EXPECT_EQ(cartao->tipo, "vfat");
  EXPECT_EQ(cartao->maior, 179u);
  EXPECT_EQ(cartao->menor, 1u);
  EXPECT_EQ(cartao->raiz, "/");
  EXPECT_FALSE(cartao->somente_leitura);
  EXPECT_TRUE(ro->somente_leitura);   // per-mount flag
  EXPECT_TRUE(ro2->somente_leitura);  // super-block flag
}

TEST(UnidadesMontagens, EscolheAsMontagensQueSaoUnidades) {
  auto escolhidas = escolher_montagens(ler_mountinfo(TABELA), std::string("/home/ana"));
  std::vector<std::pair<std::string, bool>> obtidas;
  for (const auto& e : escolhidas) obtidas.emplace_back(e.montagem.ponto, e.raiz);
  std::vector<std::pair<std::string, bool>> esperadas = {
      {"/", true},
      {"/home", true},  // holds the home folder: the system disk too
      {"/run/media/ana/CARTÃO 01", false},
      {"/media/ana/Backup 2026", false},  // its second mount on /mnt/outra is left out
      {"/mnt/nas", false},
      {"/media/ana/ram", false},
      {"/media/ana/ro", false},
      {"/media/ana/ro2", false},
      {"/media/ana/inteiro", false},  // the whole file system wins over the earlier bind of /sub
      {"/media/ana/tab\te\\barra", false},
      {"/media/ana/sshfs", false},
  };
  EXPECT_EQ(obtidas, esperadas);
}

TEST(UnidadesMontagens, RaizSempreFicaEUltimaMontagemEmBarraVale) {
  const char* tabela =
      "1 0 0:2 / / rw - rootfs rootfs rw\n"
      "2 1 0:30 / / rw - overlay overlay rw,lowerdir=/a\n"
      "3 2 0:30 / /mnt/copia rw - overlay overlay rw\n";
  auto e = escolher_montagens(ler_mountinfo(tabela), std::string("/root"));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].montagem.tipo, "overlay");
  EXPECT_TRUE(e[0].raiz);
  // Without a home folder only "/" is the system disk.
  e = escolher_montagens(ler_mountinfo(TABELA), std::nullopt);
  for (const auto& x : e) EXPECT_EQ(x.raiz, x.montagem.ponto == "/") << x.montagem.ponto;
}

// A mount that shows only a folder of its file system (a bind mount of a subfolder, a btrfs subvolume:
// its root in the table is not "/") is no drive: not listed, and not the drive mounted at its point,
// also where it covers the drive's own mount (the point a drive was recorded at). The system's mounts
// of "/" and of the home folder stay whatever their root.
TEST(UnidadesMontagens, MontagemDeUmaPastaNaoEhAUnidade) {
  teste::PastaTempUnidades t;
  const std::string arquivo = t.str() + "/mountinfo";
  const std::string tabela =
      "27 1 254:0 /@ / rw - btrfs /dev/vda2 rw\n"
      "33 27 8:1 /@home /home rw - btrfs /dev/sda1 rw\n"
      "60 27 8:81 /Backups /media/ana/H9E rw - ext4 /dev/sdf1 rw\n"
      "61 27 8:97 /@fotos /media/ana/fotos rw - btrfs /dev/sdg1 rw\n"
      "62 27 8:113 / /media/ana/inteiro rw - ext4 /dev/sdh1 rw\n"
      "63 62 8:113 /sub /media/ana/inteiro rw - ext4 /dev/sdh1 rw\n"
      "64 27 8:129 / /media/ana/cartao rw - vfat /dev/sdi1 rw\n"
      "65 27 8:129 /DCIM /media/ana/dcim rw - vfat /dev/sdi1 rw\n";
  std::vector<std::pair<std::string, bool>> obtidas;
  for (const auto& e : escolher_montagens(ler_mountinfo(tabela), std::string("/home/ana")))
    obtidas.emplace_back(e.montagem.ponto, e.raiz);
  EXPECT_EQ(obtidas, (std::vector<std::pair<std::string, bool>>{{"/", true}, {"/home", true}, {"/media/ana/cartao", false}}));

  std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << tabela;
  SondasDoSistema sondas;
  sondas.es = es_do_sistema();
  sondas.tabela = arquivo;
  sondas.disco = [](const std::string&, unsigned, unsigned) { return std::optional<PropriedadesDisco>(); };
  sondas.medir = [](const std::string&, const std::string&, bool) { return MedidaVolume{}; };
  auto fonte = fonte_do_sistema(sondas);
  struct Caso {
    const char* ponto;
    const char* dispositivo;
    bool montada;
  } casos[] = {
      {"/media/ana/H9E", "/dev/sdf1", false},     {"/media/ana/H9E", "", false},
      {"/media/ana/fotos", "/dev/sdg1", false},   {"/media/ana/inteiro", "/dev/sdh1", false},
      {"/media/ana/cartao", "/dev/sdi1", true},   {"/media/ana/dcim", "/dev/sdi1", false},
  };
  for (const auto& c : casos) EXPECT_EQ(fonte->montada(c.ponto, c.dispositivo), c.montada) << c.ponto;
}

TEST(UnidadesMontagens, TiposDeRede) {
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"}) EXPECT_TRUE(sistema_de_rede(t)) << t;
  for (const char* t : {"ext4", "vfat", "exfat", "fuseblk", "tmpfs", "btrfs"}) EXPECT_FALSE(sistema_de_rede(t)) << t;
}

// The system source over a table file of the test's, read through a seam that fails as told, with
// probes that answer or give nothing. A listing holds every drive of the table, or fails saying why:
// never an empty list. No descriptor of the table is left open on any path.
TEST(UnidadesMontagens, TabelaQueNaoSeLeFalhaEmVezDeListarNada) {
  teste::PastaTempUnidades t;
  const std::string arquivo = t.str() + "/mountinfo";
  // Three drives, then enough of the system's own mounts that the table takes several reads.
  std::string tabela =
      "27 1 254:0 / / rw - ext4 /dev/vda2 rw\n"
      "41 27 8:17 / /media/ana/Backup rw - exfat /dev/sdb1 rw\n"
      "43 27 0:50 / /mnt/nas rw - nfs4 nas:/dados rw\n";
  for (int i = 0; i < 1000; ++i) tabela += std::to_string(100 + i) + " 27 0:20 / /proc/p" + std::to_string(i) + " rw - proc proc rw\n";
  ASSERT_GT(tabela.size(), 16384u * 2);
  const std::string nome = "a tabela de montagens (" + arquivo + ")";
  auto erro = [&](const std::string& motivo) {
    return "Não foi possível listar as unidades: " + nome + " " + motivo + ". Tente de novo em instantes.";
  };
  auto regra = [](OpEs op, int n, int numero, bool sempre) {
    RegraDeFalha r;
    r.op = op;
    r.trecho = "mountinfo";
    r.enesima = n;
    r.numero = numero;
    r.daqui_em_diante = sempre;
    return r;
  };

  struct Caso {
    const char* nome;
    std::string conteudo;
    std::vector<RegraDeFalha> regras;
    bool sondas_sem_resposta;
    std::string erro;  // empty: every drive listed
  } casos[] = {
      {"lida inteira", tabela, {}, false, ""},
      {"sondas sem resposta (tempo esgotado)", tabela, {}, true, ""},
      {"pedido de tentar de novo numa leitura", tabela, {regra(OpEs::ler, 2, EAGAIN, false)}, false, ""},
      {"abertura falha uma vez", tabela, {regra(OpEs::abrir, 1, EMFILE, false)}, false, ""},
      {"leitura falha no meio uma vez", tabela, {regra(OpEs::ler, 2, ENOMEM, false)}, false, ""},
      {"abertura sempre falha", tabela, {regra(OpEs::abrir, 1, EMFILE, true)}, false,
       erro("não pôde ser aberta (Too many open files)")},
      {"leitura sempre falha no meio", tabela, {regra(OpEs::ler, 2, ENOMEM, true)}, false,
       erro("não pôde ser lida (Cannot allocate memory)")},
      {"leitura sempre pede para tentar de novo", tabela, {regra(OpEs::ler, 1, EAGAIN, true)}, false,
       erro("não pôde ser lida (Resource temporarily unavailable)")},
      {"vazia", "", {}, false, erro("veio vazia")},
      {"cortada no meio de uma linha", tabela.substr(0, tabela.size() - 5), {}, false, erro("veio cortada no meio de uma linha")},
      {"sem nenhuma linha de montagem", "isto não é uma tabela\n", {}, false, erro("não tem nenhuma montagem")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << c.conteudo;
    auto es = std::make_shared<EsComFalhas>();
    for (const auto& r : c.regras) es->falhar(r);
    SondasDoSistema sondas;
    sondas.es = es;
    sondas.tabela = arquivo;
    sondas.disco = [&](const std::string& origem, unsigned, unsigned) -> std::optional<PropriedadesDisco> {
      if (c.sondas_sem_resposta) return std::nullopt;
      PropriedadesDisco p;
      p.uuid = origem == "/dev/sdb1" ? "B4C7-0001" : "";
      p.protocolo = "USB";
      return p;
    };
    sondas.medir = [&](const std::string&, const std::string&, bool) {
      MedidaVolume m;
      if (c.sondas_sem_resposta) return m;  // what a measure that timed out gives
      m.ok = true;
      m.total = 1000;
      m.livre = 500;
      m.gravavel = true;
      return m;
    };
    auto fonte = fonte_do_sistema(sondas);
    auto l = listar_volumes(*fonte);
    if (c.erro.empty()) {
      ASSERT_TRUE(l) << l.erro();
      std::vector<std::string> pontos;
      for (const auto& u : l->unidades) pontos.push_back(u.montagem);
      std::sort(pontos.begin(), pontos.end());
      EXPECT_EQ(pontos, (std::vector<std::string>{"/", "/media/ana/Backup", "/mnt/nas"}));
      EXPECT_TRUE(fonte->montada("/media/ana/Backup", "/dev/sdb1"));
    } else {
      ASSERT_FALSE(l) << l->unidades.size() << " unidade(s)";
      EXPECT_EQ(l.erro(), c.erro);
      EXPECT_FALSE(fonte->montada("/", ""));
    }
    int abertos = es->chamadas(OpEs::abrir, "mountinfo");
    for (const auto& f : es->falhas_injetadas())
      if (f.first == OpEs::abrir) --abertos;
    EXPECT_EQ(es->chamadas(OpEs::fechar, "mountinfo"), abertos);
  }
}

}  // namespace
}  // namespace zelt
