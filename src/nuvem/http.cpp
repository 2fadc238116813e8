/*
 * Runs HTTP requests on libcurl's multi interface, one easy handle per multi handle, so that a
 * request can be driven step by step and interrupted. ClienteHttp::abrir takes a channel from the
 * shared Reserva pool and lets the layer's channel prepare the easy handle. It then points the
 * write, header and read callbacks at a RespostaEmFluxo::Impl and drives the transfer until a
 * final header block is in. RespostaEmFluxo::ler drives it further as body bytes are consumed,
 * pausing libcurl while too much waits unread. A channel returns to the pool only when its
 * transfer ended.
 */
#include "nuvem/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>


namespace zelt {

namespace {

// The cap enviar hands to ler_tudo: 16 << 20 = 16,777,216 bytes.
constexpr std::size_t kMaximoResposta = 16u << 20;
// While this much of a streamed body waits to be read, libcurl is told to hold the rest.
constexpr std::size_t kMaximoEmEspera = 1u << 20;
// Idle channels beyond this count are destroyed by devolver, closing their connections.
constexpr std::size_t kCanaisGuardados = 4;
// How often a request in flight asks whether it should end.
constexpr auto kIntervaloDaPergunta = std::chrono::milliseconds(20);
// libcurl's buffer for a body read on demand: larger than its default, so that a chunk read from its
// file takes fewer reads and sends.
constexpr long kBufferDeEnvio = 512 * 1024;

// A multi handle with one easy handle: the multi's connection cache outlives each request, so the
// next request on this channel reuses the connection.
struct Canal {
  std::unique_ptr<CanalHttp> easy;
  CURLM* multi = nullptr;
  // Only the multi handle is cleaned here; the easy handle is released afterwards by its
  // unique_ptr, since members are destroyed after this body runs.
  ~Canal() {
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

}  // namespace

// Codes the user can act on get a short text. Any unlisted code falls to the generic text with its
// number: an unlisted code n gives "falha de rede (código n)".
ErroNuvem falha_de_rede(int codigo) {
  auto rc = static_cast<CURLcode>(codigo);
  const char* texto = nullptr;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: texto = "tempo esgotado"; break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: texto = "sem conexão com o servidor"; break;
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_FAIL_REWIND: texto = "a conexão caiu no meio da transferência"; break;
    case CURLE_GOT_NOTHING: texto = "o servidor fechou a conexão sem responder"; break;
    case CURLE_RECV_ERROR: texto = "falha ao receber dados do servidor"; break;
    case CURLE_SEND_ERROR: texto = "falha ao enviar dados ao servidor"; break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING: texto = "resposta inválida do servidor"; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: texto = "falha na conexão segura com o servidor"; break;
    // avancar sets this code itself when the caller's Interromper answers true, so an interruption
    // carries kTextoInterrompido.
    case CURLE_ABORTED_BY_CALLBACK: texto = kTextoInterrompido; break;
    case CURLE_OUT_OF_MEMORY: texto = "memória insuficiente"; break;
    default: break;
  }
  // The library's own words stay in the log; the user reads Portuguese.
  std::fprintf(stderr, "[nuvem] falha de rede: %s (curl %d)\n", curl_easy_strerror(rc), codigo);
  if (texto != nullptr) return ErroNuvem::conexao(texto);
  return ErroNuvem::conexao("falha de rede (código " + std::to_string(codigo) + ")");
}

// Shared through shared_ptr by the client and every open reply, so a reply that outlives its
// client can still return its channel. It holds the layer by reference, so the layer must outlive
// every client and reply.
struct ClienteHttp::Reserva {
  explicit Reserva(const CamadaHttp& c) : camada(c) {}
  const CamadaHttp& camada;
  OpcoesHttpGoogle opcoes;
  std::mutex mu;  // the idle channels
  std::vector<std::unique_ptr<Canal>> livres;

  // An idle channel is taken from the back of the list under the lock; a new one is built outside
  // the lock. If either creation step fails it returns null, and the half-built Canal is destroyed
  // (its destructor skips a null multi).
  std::unique_ptr<Canal> tomar() {
    {
      std::lock_guard lk(mu);
      if (!livres.empty()) {
        auto c = std::move(livres.back());
        livres.pop_back();
        return c;
      }
    }
    auto c = std::make_unique<Canal>();
    c->easy = camada.canal();
    if (!c->easy) return nullptr;
    c->multi = curl_multi_init();
    if (c->multi == nullptr) return nullptr;
    return c;
  }
  // With four channels already idle, the returned one is dropped when `c` leaves scope.
  void devolver(std::unique_ptr<Canal> c) {
    std::lock_guard lk(mu);
    if (livres.size() < kCanaisGuardados) livres.push_back(std::move(c));
  }
};

// One request in flight on one channel.
struct RespostaEmFluxo::Impl {
  std::shared_ptr<ClienteHttp::Reserva> reserva;
  std::unique_ptr<Canal> canal;
  // Set only after curl_multi_add_handle succeeded, so the destructor detaches the easy handle
  // only when it is attached.
  bool anexado = false;
  // Non-null only for a non-GET request with a streamed body; ao_enviar reads through it.
  FonteDeCorpo* fonte = nullptr;
  Interromper interromper;
  std::chrono::steady_clock::time_point proxima_pergunta{};

  // The reply so far.
  long status = 0;
  CabecalhosHttp bloco;         // the header block being read (a 1xx block is replaced by the next)
  bool cabecalhos_prontos = false;
  std::string espera;           // body bytes not read yet
  std::size_t lidos = 0;        // of `espera`
  // Set when ao_receber answered with a pause; ler resumes the handle once `espera` is drained.
  bool pausado = false;
  bool fim = false;
  CURLcode resultado = CURLE_OK;

  // The easy handle is detached before the channel is pooled, so a pooled multi carries no
  // transfer.
  ~Impl() {
    if (canal && anexado) curl_multi_remove_handle(canal->multi, canal->easy->handle());
    // A channel whose transfer ended keeps its connection for the next request; an abandoned one
    // closes it.
    if (canal && fim && reserva) reserva->devolver(std::move(canal));
  }

  std::size_t em_espera() const { return espera.size() - lidos; }

  // libcurl's write callback. Once 1 MiB waits unread it returns the pause code, and libcurl keeps
  // the offered bytes to deliver again after resuming. Otherwise all bytes are taken, because
  // returning less than tam*n fails the transfer. For example, with 1,048,576 unread bytes the
  // next delivery pauses. A fully read buffer is emptied before appending, so `espera` does not
  // grow across reads.
  static std::size_t ao_receber(char* p, std::size_t tam, std::size_t n, void* d) {
    auto* t = static_cast<Impl*>(d);
    if (t->em_espera() >= kMaximoEmEspera) {
      t->pausado = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t->lidos > 0 && t->lidos == t->espera.size()) {
      t->espera.clear();
      t->lidos = 0;
    }
    t->espera.append(p, tam * n);
    return tam * n;
  }

  // An empty result from the source aborts the transfer; avancar then sees the aborted
  // CURLMSG_DONE and ends with that code.
  static std::size_t ao_enviar(char* destino, std::size_t tam, std::size_t n, void* d) {
    auto* t = static_cast<Impl*>(d);
    auto r = t->fonte->ler(reinterpret_cast<std::uint8_t*>(destino), tam * n);
    if (!r) return CURL_READFUNC_ABORT;
    return *r;
  }

  // Each status line starts a fresh block, so the headers of an interim reply are dropped. Only
  // the blank line closing a block with status 200 or more marks the headers ready. For example,
  // with "100 Continue" then "200 OK", the first blank line leaves cabecalhos_prontos false.
  static std::size_t ao_receber_cabecalho(char* p, std::size_t tam, std::size_t n, void* d) {
    auto* t = static_cast<Impl*>(d);
    LinhaDeCabecalho l = ler_linha_de_cabecalho(std::string_view(p, tam * n));
    if (l.tipo == LinhaDeCabecalho::Tipo::status) {
      t->bloco.clear();
      t->status = l.status;
    } else if (l.tipo == LinhaDeCabecalho::Tipo::fim) {
      if (t->status >= 200) t->cabecalhos_prontos = true;
    } else if (l.tipo == LinhaDeCabecalho::Tipo::campo) {
      t->bloco.emplace_back(std::move(l.nome), std::move(l.valor));
    }
    return tam * n;
  }

  // Whether the caller asked to end the request; asked at most every 20 ms.
  bool interrompido() {
    // With no callback the request is never interrupted. proxima_pergunta starts at the clock's
    // epoch, so the first call always asks.
    if (!interromper) return false;
    const auto agora = std::chrono::steady_clock::now();
    if (agora < proxima_pergunta) return false;
    proxima_pergunta = agora + kIntervaloDaPergunta;
    return interromper();
  }

  // Drives the transfer until `basta` holds or it ends.
  template <class F>
  void avancar(F basta) {
    while (!fim && !basta()) {
      if (interrompido()) {
        fim = true;
        resultado = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      int ativos = 0;
      CURLMcode m = curl_multi_perform(canal->multi, &ativos);
      int restantes = 0;
      while (CURLMsg* msg = curl_multi_info_read(canal->multi, &restantes)) {
        if (msg->msg == CURLMSG_DONE) {
          fim = true;
          resultado = msg->data.result;
        }
      }
      if (m != CURLM_OK && !fim) {
        fim = true;
        resultado = CURLE_FAILED_INIT;
      }
      if (fim || basta()) break;
      // The 100 ms cap bounds how long an interruption goes unnoticed while the network is silent.
      curl_multi_poll(canal->multi, nullptr, 0, 100, nullptr);
    }
  }
};

RespostaEmFluxo::RespostaEmFluxo(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RespostaEmFluxo::~RespostaEmFluxo() = default;
long RespostaEmFluxo::status() const { return impl_->status; }
const CabecalhosHttp& RespostaEmFluxo::cabecalhos() const { return impl_->bloco; }

// Buffered bytes are served first. Only when none wait does it resume a paused handle and drive
// the transfer until a byte arrives or it ends. After a broken transfer the leftover bytes still
// come out, and the error follows on the next call; a clean end gives 0. For example, with 10
// bytes waiting and n = 4096 it returns 10 without touching the network.
ResultadoNuvem<std::size_t> RespostaEmFluxo::ler(char* destino, std::size_t n) {
  Impl& t = *impl_;
  // n = 0 returns 0 without driving the transfer, although 0 otherwise means the end.
  if (n == 0) return std::size_t{0};
  if (t.em_espera() == 0) {
    // A paused handle delivers nothing until resumed; `fim` keeps a finished transfer from being
    // touched.
    if (t.pausado && !t.fim) {
      t.pausado = false;
      curl_easy_pause(t.canal->easy->handle(), CURLPAUSE_CONT);
    }
    t.avancar([&] { return t.em_espera() > 0; });
  }
  if (t.em_espera() == 0) {
    if (t.resultado != CURLE_OK) return falha(falha_de_rede(t.resultado));
    return std::size_t{0};
  }
  std::size_t k = std::min(n, t.em_espera());
  std::memcpy(destino, t.espera.data() + t.lidos, k);
  t.lidos += k;
  return k;
}

// Reads in 64 KiB pieces. The size check comes before appending, so exactly `maximo` bytes pass
// and one more fails. A read failure discards what was gathered.
ResultadoNuvem<std::string> RespostaEmFluxo::ler_tudo(std::size_t maximo) {
  std::string tudo;
  char buf[64 * 1024];
  for (;;) {
    auto r = ler(buf, sizeof buf);
    if (!r) return falha(r.erro());
    if (*r == 0) return tudo;
    if (tudo.size() + *r > maximo) return falha(ErroNuvem::temporario("resposta grande demais"));
    tudo.append(buf, *r);
  }
}

ClienteHttp::ClienteHttp(const CamadaHttp& camada, OpcoesHttpGoogle opcoes) : reserva_(std::make_shared<Reserva>(camada)) {
  reserva_->opcoes = std::move(opcoes);
}
ClienteHttp::ClienteHttp(ClienteHttp&&) noexcept = default;
ClienteHttp& ClienteHttp::operator=(ClienteHttp&&) noexcept = default;
ClienteHttp::~ClienteHttp() = default;

const OpcoesHttpGoogle& ClienteHttp::opcoes() const { return reserva_->opcoes; }

// The address check and the layer's start check come before a channel is taken. The Impl lives on
// the heap, so the pointer handed to the callbacks stays valid after the unique_ptr moves into the
// reply.
ResultadoNuvem<std::unique_ptr<RespostaEmFluxo>> ClienteHttp::abrir(const PedidoHttp& p) {
  if (!endereco_aceito(p.url)) return falha(ErroNuvem::definitivo("endereço recusado: só https fora deste computador"));
  if (reserva_->camada.falha_de_inicio()) return falha(ErroNuvem::conexao("o cliente HTTP não pôde ser iniciado"));
  auto t = std::make_unique<RespostaEmFluxo::Impl>();
  t->reserva = reserva_;
  t->canal = reserva_->tomar();
  if (!t->canal) return falha(ErroNuvem::conexao("o cliente HTTP não pôde ser criado"));
  const OpcoesHttpGoogle& op = reserva_->opcoes;

  RequisicaoHttp r;
  r.metodo = p.metodo;
  r.url = p.url;
  r.cabecalhos = p.cabecalhos;
  if (p.fonte != nullptr) r.corpo.reset();
  else r.corpo = p.corpo;
  r.agente = op.agente;
  r.conectar_ms = op.conectar_ms;
  // kLimiteDoCliente takes the client's total_ms; any other value, kSemLimite (0) included, is
  // used as given.
  r.total_ms = p.limite_ms == kLimiteDoCliente ? op.total_ms : p.limite_ms;
  // A stall limit applies with no overall limit or when the caller sets one, and the caller's
  // value wins. For example, limite_ms = kSemLimite with parado_s = 0 gives 60 under default
  // options, while limite_ms = 5000 with parado_s = 0 leaves it unset.
  if (r.total_ms == kSemLimite || p.parado_s > 0) r.parado_s = p.parado_s > 0 ? p.parado_s : op.lento_s;
  CanalHttp& canal = *t->canal->easy;
  canal.preparar(r);
  CURL* h = canal.handle();
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &RespostaEmFluxo::Impl::ao_receber);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &RespostaEmFluxo::Impl::ao_receber_cabecalho);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
  if (p.metodo != "GET" && p.fonte != nullptr) {
    // No seek function: where libcurl would rewind the body to send it again, it fails instead.
    t->fonte = p.fonte;
    // The size is given up front because libcurl reads the body through the callback and cannot
    // know it otherwise.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.fonte->tamanho()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &RespostaEmFluxo::Impl::ao_enviar);
    curl_easy_setopt(h, CURLOPT_READDATA, t.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kBufferDeEnvio);
  }
  t->interromper = p.interromper;

  // On failure here the Impl dies with anexado and fim both false: nothing is detached, and the
  // channel is dropped rather than pooled.
  if (curl_multi_add_handle(t->canal->multi, h) != CURLM_OK)
    return falha(ErroNuvem::conexao("o cliente HTTP não pôde ser criado"));
  t->anexado = true;
  t->avancar([&] { return t->cabecalhos_prontos; });
  // avancar returns only with fim set or the headers ready, so here fim is set and the channel is
  // pooled. A clean end without final headers is reported as CURLE_GOT_NOTHING.
  if (!t->cabecalhos_prontos) {
    // Ended before a whole status and header block arrived.
    return falha(falha_de_rede(t->resultado == CURLE_OK ? CURLE_GOT_NOTHING : t->resultado));
  }
  return std::make_unique<RespostaEmFluxo>(std::move(t));
}

// When the body exceeds 16 MiB, the reply is destroyed with fim still false, so its channel and
// connection are dropped.
ResultadoNuvem<RespostaRede> ClienteHttp::enviar(const PedidoHttp& p) {
  auto f = abrir(p);
  if (!f) return falha(f.erro());
  auto corpo = (*f)->ler_tudo(kMaximoResposta);
  if (!corpo) return falha(corpo.erro());
  RespostaRede r;
  r.status = (*f)->status();
  r.cabecalhos = (*f)->cabecalhos();
  r.corpo = std::move(*corpo);
  return r;
}

ClienteHttp cliente_http_google(const CamadaHttp& camada, const OpcoesHttpGoogle& opcoes) {
  return ClienteHttp(camada, opcoes);
}

}  // namespace zelt
