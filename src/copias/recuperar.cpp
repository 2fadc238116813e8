#include "copias/recuperar.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "banco/abrir_banco.hpp"
#include "copias/copia.hpp"
#include "copias/restaurar.hpp"

namespace zelt {

namespace {

// SQLite's own files beside a database, which belong to it and go wherever it goes.
constexpr const char* kAoLado[] = {"-wal", "-shm", "-journal"};

constexpr const char* kNadaMudou = " O arquivo do estúdio continua em dados.sqlite, sem mudança.";

// The first "{base}", "{base}-2"… free under its own name and with each of SQLite's endings.
std::optional<std::string> nome_livre(Es& es, const std::string& pasta, const std::string& base) {
  for (int n = 1; n <= 999; ++n) {
    std::string nome = n == 1 ? base : base + "-" + std::to_string(n);
    bool livre = !existe(es, juntar_caminho(pasta, nome));
    for (const char* s : kAoLado) livre = livre && !existe(es, juntar_caminho(pasta, nome + s));
    if (livre) return nome;
  }
  return std::nullopt;
}

// Whether anything has the name; a failure to tell (other than its absence) is an error, so that no
// file of the damaged studio is taken for absent and left behind.
Resultado<bool> presente(Es& es, const std::string& caminho) {
  auto st = es.metadados(caminho, false);
  if (st) return true;
  if (st.erro().numero == ENOENT) return false;
  return falha(texto_da_falha(st.erro()));
}

bool mesmo_arquivo(Es& es, const std::string& a, const std::string& b) {
  auto sa = es.metadados(a, false);
  auto sb = es.metadados(b, false);
  return sa && sb && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

// Writes the copy at `temporario`, flushed, and reads it back from the device against the sidecar.
Status escrever_temporario(Es& es, const std::string& copia, const std::string& temporario, const Ficha& ficha) {
  // A leftover of an interrupted restore is a copy of a safety copy, nothing of its own.
  (void)es.remover(temporario);
  if (auto r = copiar_arquivo(es, copia, temporario, O_CREAT | O_EXCL); !r)
    return falha("Não foi possível escrever a cópia na pasta do estúdio (" + texto_da_falha(r.erro()) + ").");
  auto digest = sha256_do_arquivo(es, temporario);
  if (!digest) return falha(digest.erro() + ".");
  if (*digest != ficha.sha256) return falha("A cópia escrita na pasta do estúdio ficou diferente da original.");
  return {};
}

// The studio a copy must belong to: the one the studio folder is named by.
std::string id_da_pasta(const std::string& pasta_dados) {
  std::string_view p = pasta_dados;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return std::string(p.substr(p.rfind('/') + 1));
}

}  // namespace

CopiasParaRecuperar copias_para_recuperar(Es& es, const std::string& pasta_dados) {
  const std::string pasta_copias = juntar_caminho(pasta_dados, PASTA_COPIAS);
  CopiasParaRecuperar r;
  for (Ficha& f : listar_copias(es, pasta_copias)) {
    if (!f.conferida) {
      r.recusadas.push_back({std::move(f), "A cópia não foi conferida quando foi feita."});
      continue;
    }
    if (auto c = conferir_antes_de_restaurar(es, juntar_caminho(pasta_copias, f.arquivo), f, VERSAO_ESQUEMA,
                                             id_da_pasta(pasta_dados));
        !c)
      r.recusadas.push_back({std::move(f), c.erro()});
    else
      r.conferidas.push_back(std::move(f));
  }
  return r;
}

Resultado<Recuperacao> recuperar_estudio(Es& es, const std::string& pasta_dados, const std::string& arquivo,
                                         Instante agora, ArquivoNoLugar no_lugar) {
  // The file in place as the texts and its kept name call it.
  const bool alheio = no_lugar == ArquivoNoLugar::de_outro_estudio;
  const std::string o_arquivo = alheio ? "o arquivo do outro estúdio" : "o arquivo danificado";
  const std::string O_arquivo = alheio ? "O arquivo do outro estúdio" : "O arquivo danificado";
  const std::string sufixo = alheio ? ".outro-estudio-" : ".danificado-";
  const std::string pasta_copias = juntar_caminho(pasta_dados, PASTA_COPIAS);
  // Only a listed copy, so the name never leads out of the copies folder.
  std::optional<Ficha> escolhida;
  for (auto& f : listar_copias(es, pasta_copias))
    if (f.arquivo == arquivo) {
      escolhida = std::move(f);
      break;
    }
  if (!escolhida) return falha(std::string("Cópia não encontrada na pasta de cópias.") + kNadaMudou);
  const std::string copia = juntar_caminho(pasta_copias, escolhida->arquivo);
  if (auto r = conferir_antes_de_restaurar(es, copia, *escolhida, VERSAO_ESQUEMA, id_da_pasta(pasta_dados)); !r) return falha(r.erro() + kNadaMudou);

  const std::string banco = juntar_caminho(pasta_dados, ARQUIVO_BANCO);
  const std::string temporario = juntar_caminho(pasta_dados, TEMPORARIO_DA_RECUPERACAO);
  if (auto r = escrever_temporario(es, copia, temporario, *escolhida); !r) {
    (void)es.remover(temporario);
    return falha(r.erro() + " Nada foi restaurado." + kNadaMudou);
  }
  auto desistir = [&](const std::string& texto) -> Resultado<Recuperacao> {
    (void)es.remover(temporario);
    return falha(texto);
  };

  auto guardado = nome_livre(es, pasta_dados, std::string(ARQUIVO_BANCO) + sufixo + formatar_local(agora, "%Y%m%d-%H%M%S"));
  if (!guardado) return desistir("Não há nome livre para guardar " + o_arquivo + ". Nada foi restaurado." + kNadaMudou);
  const std::string guardar = juntar_caminho(pasta_dados, *guardado);
  const std::string onde = " " + O_arquivo + " continua em dados.sqlite (também guardado como " + *guardado + ").";

  // The file in place first gets its second name: dados.sqlite stays in place until the copy takes it,
  // so no interruption leaves the studio without its file (a start would make an empty one).
  bool ligado = false;
  auto ha_banco = presente(es, banco);
  if (!ha_banco)
    return desistir("Não foi possível ver o arquivo do estúdio (" + ha_banco.erro() + "). Nada foi restaurado." + kNadaMudou);
  const bool tinha_banco = *ha_banco;
  if (tinha_banco) {
    auto l = es.ligar(banco, guardar);
    if (l) {
      ligado = mesmo_arquivo(es, banco, guardar);
      if (!ligado) return desistir(O_arquivo + " não ficou guardado à parte. Nada foi restaurado." + kNadaMudou);
    } else if (l.erro().numero == EEXIST) {
      return desistir("O nome para guardar " + o_arquivo + " foi tomado. Nada foi restaurado." + kNadaMudou);
    }
    // A file system without links: the file is moved, and the copy goes into its free name.
  }
  bool companheiros = false;
  for (const char* s : kAoLado) {
    const std::string de = banco + s;
    auto ha = presente(es, de);
    if (!ha)
      return desistir("Não foi possível ver " + std::string(ARQUIVO_BANCO) + s + " (" + ha.erro() + "). Nada foi restaurado." +
                      (ligado ? onde : std::string(kNadaMudou)));
    if (!*ha) continue;
    companheiros = true;
    auto m = es.mover_sem_substituir(de, guardar + s);
    if (!m || *m != Movimento::movido) {
      std::string porque = m ? "o nome foi tomado" : texto_da_falha(m.erro());
      return desistir("Não foi possível guardar à parte " + std::string(ARQUIVO_BANCO) + s + " (" + porque +
                      "). Nada foi restaurado." + (ligado ? onde : std::string(kNadaMudou)));
    }
  }
  if (tinha_banco && !ligado) {
    auto m = es.mover_sem_substituir(banco, guardar);
    if (!m || *m != Movimento::movido) {
      std::string porque = m ? "o nome foi tomado" : texto_da_falha(m.erro());
      return desistir("Não foi possível guardar à parte " + o_arquivo + " (" + porque + "). Nada foi restaurado." +
                      kNadaMudou);
    }
  }
  // Where the file is now, for a failure from here on.
  const std::string onde_agora = ligado ? onde : tinha_banco ? " " + O_arquivo + " está guardado como " + *guardado + "." : "";
  if (auto r = es.sincronizar_pasta(pasta_dados); !r)
    return desistir("A pasta do estúdio não confirmou a gravação (" + texto_da_falha(r.erro()) + "). Nada foi restaurado." +
                    onde_agora);

  auto posto = ligado ? es.renomear(temporario, banco) : [&]() -> StatusEs {
    auto m = es.mover_sem_substituir(temporario, banco);
    if (!m) return falha_es(m.erro());
    if (*m != Movimento::movido) return falha_es(EEXIST);
    return {};
  }();
  if (!posto)
    return desistir("Não foi possível pôr a cópia no lugar (" + texto_da_falha(posto.erro()) + "). Nada foi restaurado." +
                    onde_agora);
  if (auto r = es.sincronizar_pasta(pasta_dados); !r)
    return falha("A cópia foi posta no lugar, mas a pasta do estúdio não confirmou a gravação (" + texto_da_falha(r.erro()) +
                 "). " + O_arquivo + " está guardado como " + *guardado + ".");
  return Recuperacao{std::move(*escolhida), tinha_banco || companheiros ? *guardado : std::string()};
}

}  // namespace zelt
