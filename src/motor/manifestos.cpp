/*
 * Works out where a job's folder and a medium's folder lie on a destination, and writes a medium's
 * two manifests. gravar_manifesto reads from the journal the medium's file rows joined with their
 * copies on one destination, in rel order. Only when every row is "verificado" does it render the
 * checksum list with texto_sha256 and the JSON with texto_json, then write both into the manifest
 * folder below the job's folder. Both texts prefix paths with the same pasta_da_midia name that
 * the copies are stored under.
 */
#include "motor/manifestos.hpp"

#include <fcntl.h>

#include "comum/json.hpp"
#include "motor/pastas_no_destino.hpp"
#include "comum/tempo.hpp"
#include "unidades/nomes.hpp"

namespace zelt::motor {

std::string pasta_do_trabalho_no_destino(const std::string& pasta_destino, const std::string& pasta_trabalho) {
  if (pasta_trabalho.empty()) return pasta_destino;
  return juntar_caminho(pasta_destino, nome_de_pasta_seguro(pasta_trabalho));
}

std::string pasta_da_midia(const MidiaDoTrabalho& midia) {
  return nome_de_pasta_seguro(midia.apelido.empty() ? midia.nome : midia.apelido);
}

std::string pasta_da_midia_no_destino(const std::string& pasta_destino, const MidiaDoTrabalho& midia) {
  return juntar_caminho(pasta_do_trabalho_no_destino(pasta_destino, midia.pasta_trabalho), pasta_da_midia(midia));
}

std::string texto_sha256(const MidiaDoTrabalho& midia, const std::vector<LinhaDoManifesto>& linhas) {
  const std::string pasta = pasta_da_midia(midia);
  std::string s;
  for (auto& l : linhas) {
    // The path is relative to the project folder: media folder "A" and rel "DCIM/1.JPG" give the
    // line "{sha}  A/DCIM/1.JPG".
    const std::string caminho = pasta + "/" + l.rel;
    // Only a backslash or a line feed needs the escaped form; every other byte, invalid UTF-8
    // included, is written as it is.
    if (caminho.find_first_of("\\\n") == std::string::npos) {
      s += l.sha + "  " + caminho + "\n";
      continue;
    }
    // The checksum tool's escaped line: a leading backslash, then the name with "\\" for a backslash
    // and "\n" for a line feed.
    s += "\\" + l.sha + "  ";
    // Example: the path "A/x\y" becomes the line "\" + sha + "  A/x\\y".
    for (char c : caminho) {
      if (c == '\\') s += "\\\\";
      else if (c == '\n') s += "\\n";
      else s += c;
    }
    s += "\n";
  }
  return s;
}

std::string texto_json(const std::string& trabalho, const MidiaDoTrabalho& midia,
                       const std::vector<LinhaDoManifesto>& linhas, const std::string& conferido_em) {
  // A free map: members come out in ascending key order, as the manifest's format fixes.
  json itens = json::array();
  // Sum of the journal's byte counts for the listed files, stored in the "bytes" member beside the
  // per-file sizes.
  std::int64_t total = 0;
  for (auto& l : linhas) {
    itens.push_back(json{{"bytes", l.bytes}, {"rel", l.rel}, {"sha256", l.sha}});
    total += l.bytes;
  }
  // "pasta_da_midia" carries the same name texto_sha256 puts before each rel, so the two manifests
  // describe the same paths.
  json m = {
      {"algoritmo", "SHA-256"},
      {"apelido", midia.apelido},
      {"arquivos", static_cast<std::int64_t>(linhas.size())},
      {"bytes", total},
      {"caminhos_relativos_a", "pasta do projeto"},
      {"conferido_em", conferido_em},
      {"id_midia", midia.id_midia},
      {"itens", std::move(itens)},
      {"midia", midia.nome},
      {"origem_id", midia.origem_id},
      {"pasta_da_midia", pasta_da_midia(midia)},
      {"trabalho", trabalho},
  };
  // File names that are not valid UTF-8 appear with the replacement character.
  return m.dump(2, ' ', false, json::error_handler_t::replace);
}

namespace {

// The join keeps only files that have a copy row for this destination; COALESCE turns a missing
// hash into "". Ordering by rel gives both manifests the same file order on every run.
Resultado<std::vector<LinhaDoManifesto>> linhas_do_manifesto(Diario& diario, const std::string& trabalho,
                                                             const std::string& origem_id,
                                                             const std::string& destino_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<LinhaDoManifesto>> {
    auto q = c.preparar(
        "SELECT a.rel, a.bytes, COALESCE(a.sha,''), c.estado FROM arquivos a JOIN copias c "
        "USING(trabalho, origem_id, rel) WHERE a.trabalho=?1 AND a.origem_id=?2 AND c.destino_id=?3 "
        "ORDER BY a.rel");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem_id).ligar(3, destino_id);
    std::vector<LinhaDoManifesto> v;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      // A false step means the rows are exhausted. No rows gives an empty vector, which
      // gravar_manifesto treats as all verified.
      if (!*l) return v;
      v.push_back({q->texto(0), q->inteiro(1), q->texto(2), q->texto(3)});
    }
  });
}

}  // namespace

Status gravar_manifesto(Es& es, Diario& diario, const std::string& trabalho, const MidiaDoTrabalho& midia,
                        const std::string& destino_id, const std::string& pasta_destino) {
  auto linhas = linhas_do_manifesto(diario, trabalho, midia.origem_id, destino_id);
  if (!linhas) return falha(linhas.erro());
  // One copy not yet verified means success without writing, so any manifests already on the
  // destination stay unchanged.
  for (auto& l : *linhas)
    if (l.estado != "verificado") return {};

  // The manifest folder below the project folder, opened one name at a time: never through a link.
  auto base = abrir_pasta_escolhida(es, pasta_destino, 0);
  if (!base) return falha(base.erro().texto);
  // The job's folder relative to the destination, then the manifest folder, created where missing.
  // abrir_pasta_abaixo skips empty components, so a job without a folder name opens the manifest
  // folder directly below pasta_destino.
  auto pasta = abrir_pasta_abaixo(es, *base, juntar_caminho(pasta_do_trabalho_no_destino("", midia.pasta_trabalho),
                                                            PASTA_DOS_MANIFESTOS), true, 0);
  if (!pasta) return falha(pasta.erro().texto);

  // Both written under their temporary names and flushed together, then each moved over its previous
  // version, then the folder flushed. A failure removes the temporary files.
  const int p = (*pasta)->fd();
  // The timestamp is taken once, here, so the JSON carries the moment both texts were built.
  const std::vector<std::pair<std::string, std::string>> textos = {
      {midia.id_midia + ".sha256", texto_sha256(midia, *linhas)},
      {midia.id_midia + ".json", texto_json(trabalho, midia, *linhas, agora_rfc3339())}};
  std::vector<std::pair<int, std::string>> temporarios;
  // Removes every temporary file created so far and reports the error. Removal results are
  // ignored, because the original error is the one returned.
  auto desfazer = [&](const ErroEs& erro) -> Status {
    for (auto& [pasta_fd, tmp] : temporarios) (void)es.remover_em(pasta_fd, tmp);
    return falha(erro.texto);
  };
  for (auto& [nome, texto] : textos) {
    const std::string tmp = caminho_temporario(nome);
    // O_TRUNC empties a temporary file left by an earlier stopped write.
    auto fd = es.abrir_em(p, tmp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!fd) return desfazer(fd.erro());
    // Recorded as soon as it exists, so a failed write or close below also removes it.
    temporarios.emplace_back(p, tmp);
    DescritorEs f(es, *fd);
    if (auto r = es.escrever(f.fd(), texto.data(), texto.size()); !r) return desfazer(r.erro());
    // The close is checked and a failure undoes everything, so no file whose data the close
    // rejected is moved into place.
    if (auto r = f.fechar(); !r) return desfazer(r.erro());
  }
  // One flush covers both temporary files, and any single failure undoes both.
  for (auto& s : es.sincronizar_lote(p, temporarios, {}))
    if (!s) return desfazer(s.erro());
  // temporarios was filled in the same loop and order as textos, so index i pairs each temporary
  // file with its final name.
  for (std::size_t i = 0; i < textos.size(); ++i)
    if (auto r = es.renomear_em(p, temporarios[i].second, textos[i].first); !r) return desfazer(r.erro());
  (void)es.sincronizar_pasta_aberta(p);
  return {};
}

}  // namespace zelt::motor
