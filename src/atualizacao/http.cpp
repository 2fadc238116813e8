#include "atualizacao/http.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

namespace zelt {

namespace {

struct Curl {
  CURL* h = nullptr;
  ~Curl() {
    if (h != nullptr) curl_easy_cleanup(h);
  }
};

Resultado<std::unique_ptr<Curl>> abrir(const std::string& url, const OpcoesHttp& http) {
  if (!endereco_aceito(url)) return falha("endereço recusado: " + url);
  // The library's global set-up happens once, before any handle of any thread.
  static const CURLcode iniciado = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (iniciado != CURLE_OK) return falha(curl_easy_strerror(iniciado));
  auto c = std::make_unique<Curl>();
  c->h = curl_easy_init();
  if (c->h == nullptr) return falha("o cliente HTTP não pôde ser criado");
  bool loopback = url.starts_with("http://");
  curl_easy_setopt(c->h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c->h, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
  curl_easy_setopt(c->h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c->h, CURLOPT_USERAGENT, http.agente.c_str());
  curl_easy_setopt(c->h, CURLOPT_CONNECTTIMEOUT_MS, http.conectar_ms);
  curl_easy_setopt(c->h, CURLOPT_HTTPGET, 1L);
  if (loopback) curl_easy_setopt(c->h, CURLOPT_PROXY, "");
  return c;
}

std::string texto_de_falha(CURLcode rc) {
  if (rc == CURLE_OPERATION_TIMEDOUT) return "tempo esgotado";
  if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT)
    return "sem conexão";
  return curl_easy_strerror(rc);
}

bool sucesso(long status) { return status >= 200 && status <= 299; }

std::string minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

struct Texto {
  std::string corpo;
  std::size_t maximo = 0;
  bool grande_demais = false;
};

std::size_t ao_receber_texto(char* p, std::size_t tam, std::size_t n, void* d) {
  auto* t = static_cast<Texto*>(d);
  if (t->corpo.size() + tam * n > t->maximo) {
    t->grande_demais = true;
    return 0;
  }
  t->corpo.append(p, tam * n);
  return tam * n;
}

struct Download {
  CURL* h = nullptr;
  int fd = -1;
  const OpcoesDownload* opcoes = nullptr;
  const ProgressoDownload* progresso = nullptr;
  std::optional<std::uint64_t> total;
  std::uint64_t baixado = 0;
  long status_recusado = 0;
  bool grande_demais = false;
  int erro_de_gravacao = 0;
};

// The Content-Length of the last response (a redirect's headers are replaced by the next ones):
// decimal digits only, else unknown.
std::size_t ao_receber_cabecalho(char* p, std::size_t tam, std::size_t n, void* d) {
  auto* dl = static_cast<Download*>(d);
  std::string_view linha(p, tam * n);
  if (linha.starts_with("HTTP/")) dl->total.reset();
  std::size_t dois_pontos = linha.find(':');
  if (dois_pontos != std::string_view::npos && minusculas(linha.substr(0, dois_pontos)) == "content-length") {
    std::string_view v = linha.substr(dois_pontos + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
    std::uint64_t t = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), t);
    bool decimal = !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (decimal && r.ec == std::errc{} && r.ptr == v.data() + v.size()) dl->total = t;
    else dl->total.reset();
  }
  return tam * n;
}

std::size_t ao_receber_pacote(char* p, std::size_t tam, std::size_t n, void* d) {
  auto* dl = static_cast<Download*>(d);
  std::size_t bytes = tam * n;
  if (dl->baixado == 0) {
    // The body of a refused request is never written nor counted.
    long status = 0;
    curl_easy_getinfo(dl->h, CURLINFO_RESPONSE_CODE, &status);
    if (!sucesso(status)) {
      dl->status_recusado = status;
      return 0;
    }
  }
  if (dl->baixado + bytes > dl->opcoes->maximo) {
    dl->grande_demais = true;
    return 0;
  }
  std::size_t feito = 0;
  while (feito < bytes) {
    ssize_t w = ::write(dl->fd, p + feito, bytes - feito);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      dl->erro_de_gravacao = errno;
      return 0;
    }
    feito += static_cast<std::size_t>(w);
  }
  dl->baixado += bytes;
  if (*dl->progresso) (*dl->progresso)(dl->baixado, dl->total);
  return bytes;
}

}  // namespace

Resultado<std::string> baixar_texto(const std::string& url, const OpcoesHttp& http, std::size_t maximo) {
  auto c = abrir(url, http);
  if (!c) return falha(c.erro());
  CURL* h = (*c)->h;
  Texto t;
  t.maximo = maximo;
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, http.total_ms);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ao_receber_texto);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(h);
  if (t.grande_demais) return falha("resposta grande demais");
  if (rc != CURLE_OK) return falha(texto_de_falha(rc));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (!sucesso(status)) return falha("o servidor de atualizações respondeu " + std::to_string(status));
  return std::move(t.corpo);
}

Status baixar_arquivo(const std::string& url, const OpcoesHttp& http, const OpcoesDownload& opcoes, int fd,
                      const ProgressoDownload& progresso) {
  auto c = abrir(url, http);
  if (!c) return falha(c.erro());
  CURL* h = (*c)->h;
  Download dl;
  dl.h = h;
  dl.fd = fd;
  dl.opcoes = &opcoes;
  dl.progresso = &progresso;
  // A package store may send the download elsewhere, always over https.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // No overall limit: a large package on a slow line takes what it takes, but not a stalled one.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, opcoes.parado_s);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ao_receber_cabecalho);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &dl);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ao_receber_pacote);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &dl);
  CURLcode rc = curl_easy_perform(h);
  if (dl.status_recusado != 0) return falha("Download request failed with status: " + std::to_string(dl.status_recusado));
  if (dl.grande_demais) return falha("pacote grande demais");
  if (dl.erro_de_gravacao != 0) return falha(std::string("gravação do pacote: ") + std::strerror(dl.erro_de_gravacao));
  if (rc != CURLE_OK) return falha(texto_de_falha(rc));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (!sucesso(status)) return falha("Download request failed with status: " + std::to_string(status));
  if (dl.baixado == 0) return falha("o pacote veio vazio");
  return {};
}

}  // namespace zelt
