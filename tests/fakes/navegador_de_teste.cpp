#include "conta/texto.hpp"
#include "fakes/navegador_de_teste.hpp"

#include <curl/curl.h>

#include "fakes/servidor_http.hpp"

namespace zelt::teste {

namespace {

// libcurl may call this several times per body, so each piece is appended and the full size
// returned; returning less would make libcurl abort the transfer.
std::size_t ao_receber(char* p, std::size_t t, std::size_t n, void* d) {
  static_cast<Visita*>(d)->corpo.append(p, t * n);
  return t * n;
}

// libcurl passes one header line per call, including the status line and the closing blank line.
// The status line is skipped by its "HTTP/" prefix, and the blank line has no ':'. For
// "Content-Type: text/html\r\n" the pair is ("content-type", "text/html").
std::size_t ao_cabecalho(char* p, std::size_t t, std::size_t n, void* d) {
  auto* v = static_cast<Visita*>(d);
  std::string l(p, t * n);
  std::size_t dp = l.find(':');
  if (dp != std::string::npos && !l.starts_with("HTTP/")) {
    std::string nome = l.substr(0, dp);
    for (char& c : nome)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string valor = l.substr(dp + 1);
    valor.erase(0, valor.find_first_not_of(" \t"));
    valor.erase(valor.find_last_not_of(" \t\r\n") + 1);
    v->cabecalhos.emplace_back(nome, valor);
  }
  return t * n;
}

}  // namespace

// The first header of that name wins; the name must already be lower case, since stored names are.
std::string Visita::cabecalho(const std::string& nome) const {
  for (auto& [k, v] : cabecalhos)
    if (k == nome) return v;
  return {};
}

Visita visitar(const std::string& url) {
  Visita v;
  v.url = url;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 15000L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "navegador-de-teste");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ao_receber);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &v);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ao_cabecalho);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &v);
  // On any transfer error the status stays 0, which marks "no answer"; the body and headers hold
  // whatever arrived before the error.
  if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &v.status);
  curl_easy_cleanup(h);
  return v;
}

// The first pair whose decoded name matches wins. A name without '=' yields "", so for "x?a=1&b"
// the name "b" gives "" and "c" gives nothing.
std::optional<std::string> parametro_de(const std::string& url, const std::string& nome) {
  std::size_t q = url.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view s = std::string_view(url).substr(q + 1);
  while (!s.empty()) {
    std::size_t e = s.find('&');
    std::string_view par = s.substr(0, e);
    std::size_t igual = par.find('=');
    if (decodificar_formulario(par.substr(0, igual)) == nome)
      return igual == std::string_view::npos ? "" : decodificar_formulario(par.substr(igual + 1));
    if (e == std::string_view::npos) break;
    s.remove_prefix(e + 1);
  }
  return std::nullopt;
}

NavegadorDeTeste::~NavegadorDeTeste() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

AbrirNavegador NavegadorDeTeste::abridor() {
  return [this](const std::string& url) -> std::optional<std::string> {
    std::lock_guard lk(mu_);
    abertos_.push_back(url);
    if (falhar) return falhar;
    // The thread is created under `mu_`; `seguir` takes the lock only after its first GET, so it
    // does not wait on this push.
    if (!ficar) threads_.emplace_back([this, url] { seguir(url); });
    return std::nullopt;
  };
}

void NavegadorDeTeste::seguir(std::string url) {
  Visita v = visitar(url);
  std::string local = v.cabecalho("location");
  {
    std::lock_guard lk(mu_);
    visitas_.push_back(v);
  }
  if ((v.status != 302 && v.status != 303) || !local.starts_with("http://127.0.0.1:")) return;
  if (antes_de_voltar) antes_de_voltar(std::stoi(local.substr(17)), local);
  Visita volta = visitar(local);
  std::lock_guard lk(mu_);
  visitas_.push_back(std::move(volta));
}

// The threads are joined outside `mu_` because `seguir` locks it to record its visits. A thread
// started by the opener after the swap is not waited for.
std::vector<Visita> NavegadorDeTeste::visitas() {
  std::vector<std::thread> ts;
  {
    std::lock_guard lk(mu_);
    ts.swap(threads_);
  }
  for (auto& t : ts) t.join();
  std::lock_guard lk(mu_);
  return visitas_;
}

std::vector<std::string> NavegadorDeTeste::abertos() const {
  std::lock_guard lk(mu_);
  return abertos_;
}

}  // namespace zelt::teste
