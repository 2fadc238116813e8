// Real file systems on loop devices, mounted in a private mount namespace of a child process: the
// mount table parser, libblkid and sysfs together. A FAT32, an exFAT and an ext4 image; a mount point
// with a space; the FAT limit; an image remounted elsewhere keeps its id; and the drive-list command
// seeing the card. A folder of a drive bind-mounted over the drive's point is not the drive. Skips,
// saying why, where the machine cannot (not root, no loop devices, no tools).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "apoio/shell_sem_tela.hpp"
#include "apoio/estudio_apoio.hpp"
#include "apoio/filhos.hpp"
#include "apoio/imagem_montada.hpp"
#include "apoio/unidades_apoio.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "comandos/json_paginas.hpp"
#include "comandos/tabela.hpp"
#include "unidades/fonte.hpp"
#include "unidades/listagem.hpp"
#include "unidades/vigia.hpp"

namespace zelt {
namespace {

constexpr int PULAR = 77;

using teste::rodar_comando;

// Runs the child to its end: what it printed into `texto`, and its exit code (-1: it did not start or
// did not exit).
int filho_ate_o_fim(const std::string& nome, const std::vector<std::string>& args, std::string& texto) {
  int saida = -1;
  pid_t pid = teste::iniciar_filho(nome, args, &saida);
  if (pid <= 0) return -1;
  char buf[4096];
  for (ssize_t n; (n = read(saida, buf, sizeof buf)) > 0;) texto.append(buf, static_cast<std::size_t>(n));
  close(saida);
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

// Child: args = folder with the images. Prints one JSON listing per line, or "PULAR <reason>".
[[maybe_unused]] bool filho = teste::registrar_filho("unidades-reais", [](const std::vector<std::string>& a) {
  auto pular = [](const std::string& motivo) {
    std::printf("PULAR %s\n", motivo.c_str());
    std::fflush(stdout);
    return PULAR;
  };
  const std::string pasta = a.at(0);
  if (unshare(CLONE_NEWNS) != 0) return pular("sem permissão para um namespace de montagem (é preciso root)");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return pular("namespace sem propagação privada");
  // A scratch /mnt of this namespace only: mount points outside the system's own folders.
  if (mount("tmpfs", "/mnt", "tmpfs", 0, "size=1m") != 0) return pular("não foi possível montar um tmpfs em /mnt");
  struct Imagem {
    std::string arquivo, tipo, ponto, laco;
  } imgs[] = {{pasta + "/fat.img", "vfat", "/mnt/Cartão Um", ""},
              {pasta + "/exfat.img", "exfat", "/mnt/ex", ""},
              {pasta + "/ext4.img", "ext4", "/mnt/disco", ""}};
  for (auto& i : imgs) {
    std::filesystem::create_directories(i.ponto);
    std::string erro = teste::montar_em_laco(i.arquivo, i.tipo, i.ponto, i.laco);
    if (!erro.empty()) return pular(erro);
  }
  std::printf("%s\n", json_texto(para_json(listar_volumes(*fonte_do_sistema(es_do_sistema())).valor())).c_str());

  // The drive-list command of window "nova" sees the card.
  {
    auto c = abrir_banco(pasta);
    if (!c) return pular("banco: " + c.erro());
    auto estado = std::make_shared<EstadoApp>(servicos_de_teste());
    estado->pasta_dados = pasta;
    estado->banco = std::make_shared<BancoZuduvaz>(std::move(c).valor());
    teste::abrir_estudio(*estado);
    ShellSemTela shell(tabela_de_comandos(), estado);
    Resposta r = shell.chamar("nova", "unidades_listar");
    std::printf("%s\n", r.json_escrito ? r.json_escrito->c_str() : json_texto(r.valor).c_str());
  }

  // The FAT image unmounted and mounted again elsewhere.
  teste::desmontar_laco(imgs[0].ponto, imgs[0].laco);
  std::filesystem::create_directories("/mnt/outro lugar");
  std::string erro = teste::montar_em_laco(imgs[0].arquivo, "vfat", "/mnt/outro lugar", imgs[0].laco);
  if (!erro.empty()) return pular(erro);
  imgs[0].ponto = "/mnt/outro lugar";
  std::printf("%s\n", json_texto(para_json(listar_volumes(*fonte_do_sistema(es_do_sistema())).valor())).c_str());
  std::fflush(stdout);
  for (auto& i : imgs) teste::desmontar_laco(i.ponto, i.laco);
  std::_Exit(0);
});

const json* por_montagem(const json& lista, const std::string& m) {
  for (const auto& u : lista["unidades"])
    if (u["montagem"] == m) return &u;
  return nullptr;
}

TEST(UnidadesReais, ImagensMontadasEmLaco) {
  if (geteuid() != 0) GTEST_SKIP() << "montar imagens exige root";
  std::string livre;
  if (!rodar_comando("losetup -f", &livre) || livre.empty()) GTEST_SKIP() << "sem dispositivos de laço livres (losetup -f)";
  teste::PastaTempUnidades t;
  const std::string d = t.str();
  if (!rodar_comando("truncate -s 40M " + d + "/fat.img && mkfs.vfat -F 32 -n CARTAO -i 1234ABCD " + d + "/fat.img"))
    GTEST_SKIP() << "mkfs.vfat indisponível (pacote dosfstools)";
  if (!rodar_comando("truncate -s 8M " + d + "/exfat.img && mkfs.exfat -L 'EX CARD' " + d + "/exfat.img"))
    GTEST_SKIP() << "mkfs.exfat indisponível (pacote exfatprogs)";
  if (!rodar_comando("truncate -s 8M " + d + "/ext4.img && mkfs.ext4 -q -L Disco -U 0b1c2d3e-aaaa-4bbb-8ccc-0123456789ab " + d +
             "/ext4.img"))
    GTEST_SKIP() << "mkfs.ext4 indisponível";

  std::string texto;
  const int codigo = filho_ate_o_fim("unidades-reais", {d}, texto);
  if (codigo == PULAR) GTEST_SKIP() << texto;
  ASSERT_EQ(codigo, 0) << texto;

  std::istringstream linhas(texto);
  std::string l1, l2, l3;
  std::getline(linhas, l1);
  std::getline(linhas, l2);
  std::getline(linhas, l3);
  json antes = json::parse(l1), comando = json::parse(l2), depois = json::parse(l3);

  const json* fat = por_montagem(antes, "/mnt/Cartão Um");
  const json* ex = por_montagem(antes, "/mnt/ex");
  const json* ext = por_montagem(antes, "/mnt/disco");
  ASSERT_TRUE(fat && ex && ext) << l1;

  EXPECT_EQ((*fat)["nome_volume"], "CARTAO");
  EXPECT_EQ((*fat)["uuid"], "1234-ABCD");
  EXPECT_EQ((*fat)["id"], "v-1234-abcd");
  EXPECT_EQ((*fat)["sistema_arquivos"], "vfat");
  EXPECT_EQ((*fat)["limite_arquivo"], 4294967295ull);
  EXPECT_EQ((*fat)["caminho"], "/mnt/Cartão Um");
  EXPECT_TRUE((*fat)["dispositivo"].get<std::string>().starts_with("/dev/loop"));
  EXPECT_EQ((*fat)["protocolo"], "Virtual Interface");
  EXPECT_EQ((*fat)["tipo"], "imagem");
  EXPECT_EQ((*fat)["funcao"], "origem");
  EXPECT_EQ((*fat)["pode_ejetar"], true);

  EXPECT_EQ((*ex)["nome_volume"], "EX CARD");
  EXPECT_EQ((*ex)["sistema_arquivos"], "exfat");
  EXPECT_TRUE((*ex)["limite_arquivo"].is_null());
  std::string uuid_ex = (*ex)["uuid"];
  ASSERT_FALSE(uuid_ex.empty());
  std::string id_ex = "v-";
  for (char c : uuid_ex) id_ex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ((*ex)["id"], id_ex);

  EXPECT_EQ((*ext)["nome_volume"], "Disco");
  EXPECT_EQ((*ext)["uuid"], "0B1C2D3E-AAAA-4BBB-8CCC-0123456789AB");
  EXPECT_EQ((*ext)["id"], "v-0b1c2d3e-aaaa-4bbb-8ccc-0123456789ab");
  EXPECT_EQ((*ext)["sistema_arquivos"], "ext4");
  EXPECT_TRUE((*ext)["limite_arquivo"].is_null());
  EXPECT_EQ((*ext)["pode_ser_destino"], true);
  EXPECT_GT((*ext)["capacidade"].get<std::uint64_t>(), 4'000'000u);
  EXPECT_GT((*ext)["livre"].get<std::uint64_t>(), 0u);

  // The command from window "nova": the card with its role and the extra keys.
  ASSERT_TRUE(comando.contains("unidades")) << l2;
  const json* cartao = por_montagem(comando, "/mnt/Cartão Um");
  ASSERT_TRUE(cartao) << l2;
  EXPECT_EQ((*cartao)["funcao"], "origem");
  EXPECT_EQ((*cartao)["conectada"], true);
  EXPECT_TRUE((*cartao)["apelido"].is_null());
  EXPECT_EQ((*cartao)["backup_validado"], false);

  // Mounted elsewhere, the same id.
  const json* fat2 = por_montagem(depois, "/mnt/outro lugar");
  ASSERT_TRUE(fat2) << l3;
  EXPECT_EQ((*fat2)["id"], "v-1234-abcd");
  EXPECT_EQ(por_montagem(depois, "/mnt/Cartão Um"), nullptr);
}

// Child: args = an ext4 image. In a mount namespace of its own, mounts it at /mnt/disco, binds its
// folder Backups at /mnt/outro and then over /mnt/disco, and after each bind prints what the system
// source says: "<check> <0|1>" lines, or "PULAR <reason>".
[[maybe_unused]] bool filho_bind = teste::registrar_filho("pasta-montada-no-ponto", [](const std::vector<std::string>& a) {
  auto pular = [](const std::string& motivo) {
    std::printf("PULAR %s\n", motivo.c_str());
    std::fflush(stdout);
    return PULAR;
  };
  if (unshare(CLONE_NEWNS) != 0) return pular("sem permissão para um namespace de montagem (é preciso root)");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return pular("namespace sem propagação privada");
  if (mount("tmpfs", "/mnt", "tmpfs", 0, "size=1m") != 0) return pular("não foi possível montar um tmpfs em /mnt");
  const std::string ponto = "/mnt/disco", outro = "/mnt/outro", backups = ponto + "/Backups";
  std::filesystem::create_directories(ponto);
  std::filesystem::create_directories(outro);
  std::string laco;
  if (std::string erro = teste::montar_em_laco(a.at(0), "ext4", ponto, laco); !erro.empty()) return pular(erro);
  std::filesystem::create_directories(backups);
  auto fonte = fonte_do_sistema(es_do_sistema());
  auto dizer = [&](const std::string& quando) {
    std::set<std::string> listados;
    if (auto v = fonte->volumes())
      for (const auto& x : *v) listados.insert(x.montagem);
    std::printf("%s:listado:disco %d\n", quando.c_str(), static_cast<int>(listados.count(ponto)));
    std::printf("%s:listado:outro %d\n", quando.c_str(), static_cast<int>(listados.count(outro)));
    std::printf("%s:montada:disco %d\n", quando.c_str(), static_cast<int>(fonte->montada(ponto, laco)));
    std::printf("%s:montada:outro %d\n", quando.c_str(), static_cast<int>(fonte->montada(outro, laco)));
  };
  if (mount(backups.c_str(), outro.c_str(), nullptr, MS_BIND, nullptr) != 0) return pular("mount --bind recusado");
  dizer("ao lado");
  if (mount(backups.c_str(), ponto.c_str(), nullptr, MS_BIND, nullptr) != 0) return pular("mount --bind recusado");
  dizer("por cima");
  std::fflush(stdout);
  umount(ponto.c_str());
  umount(outro.c_str());
  teste::desmontar_laco(ponto, laco);
  std::_Exit(0);
});

// A folder of a drive bind-mounted beside it, then over the drive's own mount point (where the drive
// was recorded): only the drive's own mount, which shows its root, is the drive. The bind is never
// listed, and once it covers the drive's point nothing is mounted there as that drive.
TEST(UnidadesReais, PastaDeUmDiscoMontadaNoPontoDeleNaoEhODisco) {
  if (geteuid() != 0) GTEST_SKIP() << "montar imagens exige root";
  teste::PastaTempUnidades t;
  if (!rodar_comando("truncate -s 8M " + t.str() + "/ext4.img && mkfs.ext4 -q " + t.str() + "/ext4.img"))
    GTEST_SKIP() << "mkfs.ext4 indisponível";
  std::string texto;
  const int codigo = filho_ate_o_fim("pasta-montada-no-ponto", {t.str() + "/ext4.img"}, texto);
  if (codigo == PULAR) GTEST_SKIP() << texto;
  ASSERT_EQ(codigo, 0) << texto;
  EXPECT_EQ(texto,
            "ao lado:listado:disco 1\n"
            "ao lado:listado:outro 0\n"
            "ao lado:montada:disco 1\n"
            "ao lado:montada:outro 0\n"
            "por cima:listado:disco 0\n"
            "por cima:listado:outro 0\n"
            "por cima:montada:disco 0\n"
            "por cima:montada:outro 0\n");
}

}  // namespace
}  // namespace zelt
