#include "copias/ficha.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "banco/erros.hpp"
#include "copias/disco.hpp"
#include "copias/hora.hpp"
#include "plataforma/arquivos.hpp"

namespace zelt {

namespace fs = std::filesystem;

std::string_view texto_do_motivo(MotivoCopia m) {
  switch (m) {
    case MotivoCopia::abertura: return "abertura";
    case MotivoCopia::automatica: return "automatica";
    case MotivoCopia::antes_atualizacao: return "antes-atualizacao";
    case MotivoCopia::antes_importacao: return "antes-importacao";
    case MotivoCopia::antes_restauracao: return "antes-restauracao";
    case MotivoCopia::manual: return "manual";
  }
  return "";
}

json_ordenado ficha_para_json(const Ficha& f) {
  json_ordenado j = json_ordenado::object();
  j["arquivo"] = f.arquivo;
  j["motivo"] = f.motivo;
  j["criado"] = f.criado;
  j["tamanho"] = f.tamanho;
  j["sha256"] = f.sha256;
  j["contador"] = f.contador;
  j["documentos"] = f.documentos;
  j["arquivos"] = f.arquivos;
  j["versao_esquema"] = f.versao_esquema;
  j["conferida"] = f.conferida;
  j["versao_app"] = f.versao_app;
  return j;
}

std::string texto_da_ficha(const Ficha& f) {
  return ficha_para_json(f).dump(2, ' ', false, json_ordenado::error_handler_t::replace);
}

namespace {

constexpr const char* kMembros[] = {"arquivo", "motivo", "criado", "tamanho", "sha256", "contador",
                                    "documentos", "arquivos", "versao_esquema", "conferida", "versao_app"};

bool texto(const json& j, const char* k, std::string& destino) {
  const json& v = j.at(k);
  if (!v.is_string()) return false;
  destino = v.get<std::string>();
  return true;
}

bool inteiro(const json& j, const char* k, std::int64_t& destino) {
  const json& v = j.at(k);
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    destino = static_cast<std::int64_t>(u);
    return true;
  }
  if (!v.is_number_integer()) return false;
  destino = v.get<std::int64_t>();
  return true;
}

}  // namespace

std::optional<Ficha> ler_ficha(std::string_view entrada) {
  if (json_fundo_demais(entrada)) return std::nullopt;
  // Members of the top-level object seen so far; a repeated one of the eleven refuses the sidecar.
  std::set<std::string> vistos;
  bool repetido = false;
  json j = json::parse(
      entrada,
      [&](int profundidade, json::parse_event_t evento, json& valor) {
        if (evento == json::parse_event_t::key && profundidade == 1) {
          const auto& k = valor.get_ref<const std::string&>();
          if (std::find(std::begin(kMembros), std::end(kMembros), k) != std::end(kMembros) && !vistos.insert(k).second)
            repetido = true;
        }
        return true;
      },
      false);
  if (repetido || !j.is_object()) return std::nullopt;
  for (const char* k : kMembros)
    if (!j.contains(k)) return std::nullopt;
  Ficha f;
  if (!texto(j, "arquivo", f.arquivo) || !texto(j, "motivo", f.motivo) || !texto(j, "criado", f.criado) ||
      !texto(j, "sha256", f.sha256) || !texto(j, "versao_app", f.versao_app))
    return std::nullopt;
  if (!j["tamanho"].is_number_unsigned()) return std::nullopt;
  f.tamanho = j["tamanho"].get<std::uint64_t>();
  if (!inteiro(j, "contador", f.contador) || !inteiro(j, "documentos", f.documentos) ||
      !inteiro(j, "arquivos", f.arquivos) || !inteiro(j, "versao_esquema", f.versao_esquema))
    return std::nullopt;
  if (!j["conferida"].is_boolean()) return std::nullopt;
  f.conferida = j["conferida"].get<bool>();
  return f;
}

bool e_arquivo_de_copia(std::string_view nome) {
  constexpr std::string_view inicio = "dados-", fim = ".sqlite";
  if (nome.size() <= inicio.size() + fim.size() || !nome.starts_with(inicio) || !nome.ends_with(fim)) return false;
  std::string_view meio = nome.substr(inicio.size(), nome.size() - inicio.size() - fim.size());
  return std::all_of(meio.begin(), meio.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

Status gravar_ficha(const std::string& pasta, const Ficha& f) {
  DiscoCopias& d = disco_copias();
  const std::string texto = texto_da_ficha(f);
  const std::string final = (fs::path(pasta) / (f.arquivo + ".json")).string();
  const std::string parte = final + ".part";
  auto falhou = [&](int fd) {
    std::string erro = texto_do_errno(errno);
    if (fd >= 0) d.fechar(fd);
    d.remover(parte.c_str());
    return Status(falha(erro_de_arquivo(erro)));
  };
  int fd = d.abrir(parte.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return falhou(-1);
  for (std::size_t feito = 0; feito < texto.size();) {
    ssize_t n = d.escrever(fd, texto.data() + feito, texto.size() - feito);
    if (n < 0) {
      if (errno == EINTR) continue;
      return falhou(fd);
    }
    feito += static_cast<std::size_t>(n);
  }
  if (d.sincronizar(fd) != 0) return falhou(fd);
  if (d.fechar(fd) != 0) return falhou(-1);
  if (d.renomear(parte.c_str(), final.c_str()) != 0) return falhou(-1);
  d.sincronizar_pasta(pasta.c_str());
  return {};
}

std::vector<Ficha> listar_copias(const std::string& pasta) {
  std::vector<Ficha> fichas;
  std::error_code ec;
  fs::directory_iterator it(pasta, ec);
  if (ec) return fichas;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string nome = it->path().filename().string();
    if (!nome.ends_with(".json")) continue;
    const std::string copia = nome.substr(0, nome.size() - 5);
    if (!e_arquivo_de_copia(copia)) continue;
    struct stat st {};
    if (::stat((fs::path(pasta) / copia).c_str(), &st) != 0) continue;
    std::ifstream f(it->path(), std::ios::binary);
    if (!f) continue;
    std::string conteudo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) continue;
    auto ficha = ler_ficha(conteudo);
    if (!ficha || ficha->arquivo != copia) continue;
    fichas.push_back(std::move(*ficha));
  }
  // Whole seconds since 1970; unparsable times sort after every parsable one.
  auto chave = [](const Ficha& f) -> std::optional<std::int64_t> {
    auto m = ler_rfc3339(f.criado);
    if (!m) return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(m->instante).time_since_epoch().count();
  };
  std::vector<std::pair<std::optional<std::int64_t>, Ficha>> ordenadas;
  ordenadas.reserve(fichas.size());
  for (auto& f : fichas) ordenadas.emplace_back(chave(f), std::move(f));
  std::stable_sort(ordenadas.begin(), ordenadas.end(), [](const auto& a, const auto& b) {
    if (a.first && b.first) return *a.first > *b.first;
    return a.first.has_value() && !b.first.has_value();
  });
  fichas.clear();
  for (auto& [k, f] : ordenadas) fichas.push_back(std::move(f));
  return fichas;
}

}  // namespace zelt
