/*
 * Runs the update service's two GETs over the process's HTTP layer. Both open a channel through
 * `abrir` and start from the same request fields. `baixar_texto` takes the whole bounded body in
 * one call. `baixar_arquivo` hands libcurl a header callback and a write callback that share one
 * `Download` record. Once the transfer ends, it turns what those callbacks recorded into one
 * failure, checked in a fixed order.
 */
#include "atualizacao/http.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

namespace zelt {

namespace {

// The address is checked first, so a refused URL never reaches the layer or a channel.
Resultado<std::unique_ptr<CanalHttp>> abrir(const CamadaHttp& camada, const std::string& url) {
  if (!endereco_aceito(url)) return falha("endereço recusado: " + url);
  if (auto f = camada.falha_de_inicio()) return falha(*f);
  auto canal = camada.canal();
  if (!canal) return falha("o cliente HTTP não pôde ser criado");
  return canal;
}

// Only the fields both requests share; each caller adds its own limit: an overall time for the
// text, a stall limit and redirects for the package.
RequisicaoHttp requisicao(const std::string& url, const OpcoesHttp& http) {
  RequisicaoHttp r;
  r.url = url;
  r.agente = http.agente;
  r.conectar_ms = http.conectar_ms;
  return r;
}

// libcurl's texts are English: the common failures in Portuguese, any other with the library's own
// words after the Portuguese ones.
std::string texto_de_falha(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return "tempo esgotado";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return "sem conexão";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "o endereço do pacote foi recusado: só https é aceito, ou http para este computador";
    case CURLE_URL_MALFORMAT: return "endereço inválido";
    case CURLE_TOO_MANY_REDIRECTS: return "redirecionamentos demais";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return "a conexão caiu no meio da transferência";
    case CURLE_GOT_NOTHING: return "o servidor fechou a conexão sem responder";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return "resposta inválida do servidor";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return "falha na conexão segura com o servidor";
    case CURLE_OUT_OF_MEMORY: return "memória insuficiente";
    default: return "falha de rede (" + std::string(curl_easy_strerror(rc)) + ")";
  }
}

// Both ends count: 200 and 299 succeed, 300 fails.
bool sucesso(long status) { return status >= 200 && status <= 299; }

// Shared by both callbacks through libcurl's user pointer. Each flag records why a callback
// returned 0, so the caller can name the cause instead of libcurl's generic write error.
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
  LinhaDeCabecalho l = ler_linha_de_cabecalho(std::string_view(p, tam * n));
  // A status line starts a new response. For example, a 302 announcing 0 followed by a 200 with no
  // Content-Length leaves the total unknown.
  if (l.tipo == LinhaDeCabecalho::Tipo::status) dl->total.reset();
  if (l.tipo == LinhaDeCabecalho::Tipo::campo && l.nome == "content-length") {
    std::string_view v = l.valor;
    std::uint64_t t = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), t);
    // The digit check rejects an empty value or a sign; from_chars rejects a value past 2^64-1.
    // For example, "12a" leaves the total unknown.
    bool decimal = !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (decimal && r.ec == std::errc{} && r.ptr == v.data() + v.size()) dl->total = t;
    else dl->total.reset();
  }
  // Every header line is accepted; returning less would make libcurl abort the transfer.
  return tam * n;
}

std::size_t ao_receber_pacote(char* p, std::size_t tam, std::size_t n, void* d) {
  auto* dl = static_cast<Download*>(d);
  std::size_t bytes = tam * n;
  // The status is read only before the first byte is counted; returning 0 stops the transfer.
  if (dl->baixado == 0) {
    // The body of a refused request is never written nor counted.
    long status = 0;
    curl_easy_getinfo(dl->h, CURLINFO_RESPONSE_CODE, &status);
    if (!sucesso(status)) {
      dl->status_recusado = status;
      return 0;
    }
  }
  // Checked before writing, so the file never passes the maximum. With a maximum of 100 and 90
  // written, a 20-byte chunk is refused and none of it is written.
  if (dl->baixado + bytes > dl->opcoes->maximo) {
    dl->grande_demais = true;
    return 0;
  }
  std::size_t feito = 0;
  // A write may take only part of the chunk; the loop goes on until all of it is in the file,
  // retrying after EINTR.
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
  // Called only after the chunk is wholly written; the total may still be unknown.
  if (*dl->progresso) (*dl->progresso)(dl->baixado, dl->total);
  return bytes;
}

}  // namespace

Resultado<std::string> baixar_texto(const CamadaHttp& camada, const std::string& url, const OpcoesHttp& http,
                                    std::size_t maximo) {
  auto c = abrir(camada, url);
  if (!c) return falha(c.erro());
  RequisicaoHttp r = requisicao(url, http);
  r.total_ms = http.total_ms;
  RespostaInteira t = (*c)->executar(r, maximo);
  // Checked before the curl code: a size refusal is reported as such.
  if (t.grande_demais) return falha("resposta grande demais");
  if (t.codigo != CURLE_OK) return falha(texto_de_falha(t.codigo));
  if (!sucesso(t.status)) return falha("o servidor de atualizações respondeu " + std::to_string(t.status));
  return std::move(t.corpo);
}

Status baixar_arquivo(const CamadaHttp& camada, const std::string& url, const OpcoesHttp& http,
                      const OpcoesDownload& opcoes, int fd, const ProgressoDownload& progresso) {
  auto c = abrir(camada, url);
  if (!c) return falha(c.erro());
  CanalHttp& canal = **c;
  RequisicaoHttp r = requisicao(url, http);
  // A package store may send the download elsewhere, always over https.
  r.redirecionamentos = 5;
  // No overall limit: a large package on a slow line takes what it takes, but not a stalled one.
  r.parado_s = opcoes.parado_s;
  canal.preparar(r);
  CURL* h = canal.handle();
  Download dl;
  dl.h = h;
  dl.fd = fd;
  dl.opcoes = &opcoes;
  dl.progresso = &progresso;
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ao_receber_cabecalho);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &dl);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ao_receber_pacote);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &dl);
  // `dl` outlives the transfer, since both callbacks point into it.
  CURLcode rc = curl_easy_perform(h);
  // These flags come before `rc`: each cause stopped the transfer through a callback returning 0,
  // which libcurl reports only as its own write error.
  if (dl.status_recusado != 0) return falha("Download request failed with status: " + std::to_string(dl.status_recusado));
  if (dl.grande_demais) return falha("pacote grande demais");
  if (dl.erro_de_gravacao != 0) return falha(std::string("gravação do pacote: ") + std::strerror(dl.erro_de_gravacao));
  if (rc != CURLE_OK) return falha(texto_de_falha(rc));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Checked again because a refused response with no body never reaches the write callback; a 404
  // with an empty body, for example, fails here.
  if (!sucesso(status)) return falha("Download request failed with status: " + std::to_string(status));
  // A success status with no bytes written still fails.
  if (dl.baixado == 0) return falha("o pacote veio vazio");
  return {};
}

}  // namespace zelt
