/*
 * Checks which addresses may be reached, reads header lines and Retry-After values, and runs
 * libcurl easy handles for whole requests. CamadaHttp runs the library's global set-up once per
 * process and hands out CanalHttp channels only when that set-up succeeded. A channel's preparar
 * refuses addresses that endereco_aceito rejects, resets the handle and applies the shared
 * settings. executar then adds the body and header callbacks, which fill a Coleta, and runs the
 * transfer. The header list and the before-send check stay in the channel until the next preparar,
 * because libcurl reads them while the transfer runs.
 */
#include "plataforma/http.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace zelt {

namespace {

bool e_digito(char c) { return c >= '0' && c <= '9'; }

// ASCII only: bytes outside A–Z, including those of UTF-8 sequences, pass unchanged.
std::string minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Only space and tab are dropped in front, but CR and LF are dropped at the end too, because
// libcurl hands each header line over with its line ending.
std::string_view aparar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// 127.0.0.0/8 written as four decimal parts.
bool ipv4_de_loopback(std::string_view h) {
  int partes = 0;
  while (true) {
    std::size_t fim = h.find('.');
    std::string_view p = h.substr(0, fim);
    if (p.empty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), e_digito)) return false;
    int v = 0;
    // Cannot fail here: the part was checked to be one to three digits, so its value is at most
    // 999.
    std::from_chars(p.data(), p.data() + p.size(), v);
    if (v > 255 || (partes == 0 && v != 127)) return false;
    ++partes;
    if (fim == std::string_view::npos) break;
    h.remove_prefix(fim + 1);
  }
  return partes == 4;
}

// The host of an absolute address, nothing when the authority holds user information.
std::optional<std::string> host_de(std::string_view url, std::size_t inicio) {
  std::string_view resto = url.substr(inicio);
  std::string_view autoridade = resto.substr(0, resto.find_first_of("/?#"));
  if (autoridade.find('@') != std::string_view::npos || autoridade.empty()) return std::nullopt;
  if (autoridade.front() == '[') {
    std::size_t f = autoridade.find(']');
    if (f == std::string_view::npos) return std::nullopt;
    // The brackets are kept and the text is not lower-cased, which is why endereco_aceito compares
    // against the literal "[::1]".
    return std::string(autoridade.substr(0, f + 1));
  }
  return minusculas(autoridade.substr(0, autoridade.find(':')));
}

// A whole reply under a cap, with the last header block.
struct Coleta {
  std::string corpo;
  std::size_t maximo = 0;
  bool grande_demais = false;
  CabecalhosHttp bloco;
};

// Returning fewer bytes than given (here 0) makes libcurl stop the transfer with a write error;
// grande_demais tells the caller why. With maximo 10, 8 bytes kept and a chunk of 4, the sum 12
// passes the cap, so the transfer stops and the 8 bytes stay.
std::size_t ao_receber(char* p, std::size_t tam, std::size_t n, void* d) {
  auto* c = static_cast<Coleta*>(d);
  if (c->corpo.size() + tam * n > c->maximo) {
    c->grande_demais = true;
    return 0;
  }
  c->corpo.append(p, tam * n);
  return tam * n;
}

std::size_t ao_receber_cabecalho(char* p, std::size_t tam, std::size_t n, void* d) {
  auto* c = static_cast<Coleta*>(d);
  LinhaDeCabecalho l = ler_linha_de_cabecalho(std::string_view(p, tam * n));
  // A status line starts a new block, so after a redirect or an interim reply only the last
  // reply's fields remain.
  if (l.tipo == LinhaDeCabecalho::Tipo::status) c->bloco.clear();
  else if (l.tipo == LinhaDeCabecalho::Tipo::campo) c->bloco.emplace_back(std::move(l.nome), std::move(l.valor));
  return tam * n;
}

}  // namespace

bool endereco_aceito(std::string_view url) {
  if (url.starts_with("https://")) return host_de(url, 8).has_value();
  if (!url.starts_with("http://")) return false;
  auto h = host_de(url, 7);
  return h && (*h == "localhost" || *h == "[::1]" || ipv4_de_loopback(*h));
}

bool endereco_de_loopback(std::string_view url) { return url.starts_with("http://") && endereco_aceito(url); }

std::string agente_http(std::string_view produto) { return std::string(produto) + "/" + std::string(kVersao); }

std::optional<std::string> cabecalho_de(const CabecalhosHttp& c, std::string_view nome) {
  // Stored names are lower-cased by ler_linha_de_cabecalho, so only the asked name needs lowering.
  // The search runs from the end so that a repeated header yields its last value.
  std::string n = minusculas(nome);
  for (auto it = c.rbegin(); it != c.rend(); ++it)
    if (it->first == n) return it->second;
  return std::nullopt;
}

LinhaDeCabecalho ler_linha_de_cabecalho(std::string_view linha) {
  LinhaDeCabecalho l;
  if (linha.starts_with("HTTP/")) {
    l.tipo = LinhaDeCabecalho::Tipo::status;
    std::size_t sp = linha.find(' ');
    // The three characters after the first space are read as the status: "HTTP/1.1 404 Not Found"
    // gives 404 and "HTTP/2 200" gives 200; a line with no space gives 0.
    l.status = sp == std::string_view::npos ? 0 : std::atol(std::string(linha.substr(sp + 1, 3)).c_str());
  } else if (aparar(linha).empty()) {
    l.tipo = LinhaDeCabecalho::Tipo::fim;
  } else if (std::size_t dp = linha.find(':'); dp != std::string_view::npos) {
    l.tipo = LinhaDeCabecalho::Tipo::campo;
    l.nome = minusculas(linha.substr(0, dp));
    l.valor = std::string(aparar(linha.substr(dp + 1)));
  }
  return l;
}

std::optional<std::int64_t> segundos_de_retry_after(std::string_view v, std::uint64_t agora) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.empty()) return std::nullopt;
  if (std::all_of(v.begin(), v.end(), e_digito)) {
    std::int64_t n = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    // Beyond 64 bits it is far beyond any ceiling anyway.
    if (r.ec == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
    if (r.ec != std::errc{}) return std::nullopt;
    return n;
  }
  const std::string data(v);
  // curl_getdate returns -1 when it cannot read the date.
  const time_t quando = curl_getdate(data.c_str(), nullptr);
  if (quando < 0) return std::nullopt;
  // A date 120 seconds after agora gives 120; a date already past gives 0, never a negative delay.
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(quando) - static_cast<std::int64_t>(agora));
}

std::optional<OrigemHttp> origem_de(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<OrigemHttp> o;
  char *esquema = nullptr, *host = nullptr, *porta = nullptr, *usuario = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &esquema, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &porta, CURLU_DEFAULT_PORT) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_USER, &usuario, 0) == CURLUE_NO_USER) {
    o = OrigemHttp{esquema, host, porta};
    for (std::string* s : {&o->esquema, &o->host})
      for (char& c : *s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Every part is freed whichever step the chain stopped at; parts never fetched are still null.
  curl_free(esquema);
  curl_free(host);
  curl_free(porta);
  curl_free(usuario);
  curl_url_cleanup(u);
  return o;
}

CanalHttp::CanalHttp(CURL* h) : h_(h) {}

CanalHttp::~CanalHttp() {
  if (cabecalhos_ != nullptr) curl_slist_free_all(cabecalhos_);
  if (h_ != nullptr) curl_easy_cleanup(h_);
}

bool CanalHttp::preparar(const RequisicaoHttp& r) {
  if (!endereco_aceito(r.url)) return false;
  // The reset drops every option of the previous request, including the callbacks set by executar
  // or by a caller. It comes before the old list is freed so that the handle no longer points at
  // it.
  curl_easy_reset(h_);
  if (cabecalhos_ != nullptr) curl_slist_free_all(cabecalhos_);
  cabecalhos_ = nullptr;
  for (const std::string& c : r.cabecalhos) cabecalhos_ = curl_slist_append(cabecalhos_, c.c_str());
  // The type header is found case-insensitively by its name prefix.
  bool tem_tipo = std::any_of(r.cabecalhos.begin(), r.cabecalhos.end(),
                              [](const std::string& c) { return minusculas(c).starts_with("content-type:"); });
  // libcurl would name a form for a body the caller did not type, and ask to continue a large one.
  if (!tem_tipo) cabecalhos_ = curl_slist_append(cabecalhos_, "Content-Type:");
  cabecalhos_ = curl_slist_append(cabecalhos_, "Expect:");

  const bool loopback = endereco_de_loopback(r.url);
  curl_easy_setopt(h_, CURLOPT_URL, r.url.c_str());
  // Even after endereco_aceito, only loopback requests may use plain http; every other request is
  // held to https at the protocol level too.
  curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
  // Without signals, libcurl can run on threads other than the main one and its time-outs still
  // apply.
  curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h_, CURLOPT_VERBOSE, 0L);
  if (!r.agente.empty()) curl_easy_setopt(h_, CURLOPT_USERAGENT, r.agente.c_str());
  curl_easy_setopt(h_, CURLOPT_CONNECTTIMEOUT_MS, r.conectar_ms);
  curl_easy_setopt(h_, CURLOPT_TIMEOUT_MS, r.total_ms);
  // The transfer is aborted when fewer than 1 byte per second moves for parado_s seconds.
  if (r.parado_s > 0) {
    curl_easy_setopt(h_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h_, CURLOPT_LOW_SPEED_TIME, r.parado_s);
  }
  if (r.redirecionamentos > 0) {
    curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h_, CURLOPT_MAXREDIRS, r.redirecionamentos);
    // Redirects go only to https, even when the first address was loopback http.
    curl_easy_setopt(h_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 0L);
  }
  // This computer is never reached through a proxy; other hosts follow the proxy variables.
  if (loopback) curl_easy_setopt(h_, CURLOPT_PROXY, "");
  curl_easy_setopt(h_, CURLOPT_HTTPHEADER, cabecalhos_);
  // The callback runs during curl_easy_perform and reads this member through the channel pointer,
  // so the check must live in the channel rather than in `r`.
  antes_de_enviar_ = r.antes_de_enviar;
  if (antes_de_enviar_) {
    curl_easy_setopt(h_, CURLOPT_PREREQFUNCTION, &CanalHttp::ao_conectar);
    curl_easy_setopt(h_, CURLOPT_PREREQDATA, this);
  }
  if (r.metodo == "GET") {
    curl_easy_setopt(h_, CURLOPT_HTTPGET, 1L);
  } else {
    // POST supplies the body handling; CUSTOMREQUEST only replaces the verb, for methods such as
    // PUT or PATCH.
    curl_easy_setopt(h_, CURLOPT_POST, 1L);
    if (r.metodo != "POST") curl_easy_setopt(h_, CURLOPT_CUSTOMREQUEST, r.metodo.c_str());
    if (r.corpo) {
      curl_easy_setopt(h_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.corpo->size()));
      // An empty body passes "" rather than data(), which may be null for an empty view; the size
      // 0 set above is what libcurl uses.
      curl_easy_setopt(h_, CURLOPT_POSTFIELDS, r.corpo->empty() ? "" : r.corpo->data());
    }
  }
  return true;
}

// A null ip becomes an empty string. Any exception aborts the request instead of passing through
// the C library.
int CanalHttp::ao_conectar(void* canal, char* ip, char*, int porta, int) {
  auto* c = static_cast<CanalHttp*>(canal);
  try {
    return c->antes_de_enviar_(ip != nullptr ? ip : "", porta) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
  } catch (...) {
    return CURL_PREREQFUNC_ABORT;
  }
}

RespostaInteira CanalHttp::executar(const RequisicaoHttp& r, std::size_t maximo) {
  RespostaInteira resposta;
  if (!preparar(r)) {
    // A refused request keeps codigo at CURLE_OK and status at 0, so callers must test recusada
    // first.
    resposta.recusada = true;
    return resposta;
  }
  Coleta coleta;
  coleta.maximo = maximo;
  // These are set after preparar because its reset would clear them.
  curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, ao_receber);
  curl_easy_setopt(h_, CURLOPT_WRITEDATA, &coleta);
  curl_easy_setopt(h_, CURLOPT_HEADERFUNCTION, ao_receber_cabecalho);
  curl_easy_setopt(h_, CURLOPT_HEADERDATA, &coleta);
  resposta.codigo = curl_easy_perform(h_);
  resposta.grande_demais = coleta.grande_demais;
  // status stays 0 when no reply arrived.
  curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &resposta.status);
  resposta.cabecalhos = std::move(coleta.bloco);
  resposta.corpo = std::move(coleta.corpo);
  return resposta;
}

CamadaHttp::CamadaHttp() {
  // The library's global set-up, once per process, before any handle from any thread.
  static const CURLcode iniciado = curl_global_init(CURL_GLOBAL_DEFAULT);
  inicio_ = iniciado;
}

std::optional<std::string> CamadaHttp::falha_de_inicio() const {
  if (inicio_ == CURLE_OK) return std::nullopt;
  return std::string(curl_easy_strerror(inicio_));
}

std::unique_ptr<CanalHttp> CamadaHttp::canal() const {
  if (inicio_ != CURLE_OK) return nullptr;
  CURL* h = curl_easy_init();
  if (h == nullptr) return nullptr;
  return std::make_unique<CanalHttp>(h);
}

}  // namespace zelt
