#include "plataforma/gtk/shell_gtk.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "plataforma/origem.hpp"

namespace zelt {

struct ShellGtk::Janela {
  ShellGtk* shell = nullptr;
  std::string rotulo;
  std::uint64_t serie = 0;   // this window among every window of the run (a label may be used again)
  std::uint64_t pagina = 0;  // the page the view shows: counts the pages committed and the page processes lost
  GtkWidget* janela = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;  // the view's, one reference owned
  // Files dragged in from other programs.
  bool recebe_arquivos = false;
  bool arrastando = false;        // a drag of files is over the window
  bool esperando_soltura = false;  // dropped; the paths are on their way
  guint saida_pendente = 0;        // idle source that tells a leave no drop followed
};

// Static callbacks reach the shell's private members through this.
struct Acesso {
  static ShellGtk::Janela* janela_da_view(ShellGtk* s, WebKitWebView* v) {
    for (auto& [r, j] : s->janelas_)
      if (j->view == v) return j.get();
    return nullptr;
  }
  static PaginasDoPrograma& paginas(ShellGtk* s) { return *s->paginas_; }
  static void remover(ShellGtk* s, const std::string& rotulo) { s->janelas_.erase(rotulo); }
  static bool vazio(ShellGtk* s) { return s->janelas_.empty(); }
  static WebKitWebView* view_de(ShellGtk* s, const std::string& rotulo) {
    auto it = s->janelas_.find(rotulo);
    return it == s->janelas_.end() ? nullptr : it->second->view;
  }
  // Whether the window `serie` still shows the page `pagina`.
  static bool mesma_pagina(ShellGtk* s, const std::string& rotulo, std::uint64_t serie, std::uint64_t pagina) {
    auto it = s->janelas_.find(rotulo);
    return it != s->janelas_.end() && it->second->serie == serie && it->second->pagina == pagina;
  }
};

namespace {

// Runs a function on the main loop: at once on the main loop itself, otherwise queued to it. A thread
// other than the main one never runs it, not even once the loop has ended (the job is then dropped).
void no_principal(std::function<void()> f) {
  GMainContext* principal = g_main_context_default();
  if (g_main_context_is_owner(principal)) {
    f();
    return;
  }
  GSource* fonte = g_idle_source_new();
  g_source_set_priority(fonte, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      fonte,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)), [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  g_source_attach(fonte, principal);
  g_source_unref(fonte);
}

// Runs a function on the main loop and waits for its value; on the main loop itself, runs it at once.
template <class T>
T no_principal_e_esperar(std::function<T()> f) {
  if (g_main_context_is_owner(g_main_context_default())) return f();
  struct Pedido {
    std::mutex m;
    std::condition_variable cv;
    std::optional<T> valor;
  };
  auto pedido = std::make_shared<Pedido>();
  no_principal([pedido, f = std::move(f)] {
    T v = f();
    std::lock_guard<std::mutex> t(pedido->m);
    pedido->valor = std::move(v);
    pedido->cv.notify_all();
  });
  std::unique_lock<std::mutex> t(pedido->m);
  pedido->cv.wait(t, [&] { return pedido->valor.has_value(); });
  return std::move(*pedido->valor);
}

bool pagina_local(WebKitWebView* v) {
  const char* uri = webkit_web_view_get_uri(v);
  if (uri == nullptr) return false;
  std::string_view u(uri);
  return u.starts_with(std::string(kOrigem) + "/");
}

// One page message waiting for its reply.
//
// WebKit reads a reply's value under the JavaScript context it keeps for the values of messages and
// replies, whatever context the value was made in, and after some seconds without a message it lets
// that context go and makes a new one, with a virtual machine of its own, on the next use. A reply
// value made later in the message's context, kept alive for it, is then read under another virtual
// machine than its own, which JavaScriptCore does not allow, and the retired machine is torn down
// wherever the last reference to it is dropped. So no JavaScript value outlives the message's
// handler: a reply given while the handler runs (a refusal, a shell service) is a value made in the
// message's own context, WebKit's current one at that moment; a reply given later (every command)
// goes as the message's error text, which takes no JavaScript value on this side. The bridge script
// reads the envelope from either.
//
// A reply goes only to the page that sent the message: once the window is closed or its view shows
// another page, it is dropped (WebKit then answers the message with nothing, as for any message left
// unanswered). The reply is answered and released on the main loop, once.
struct Mensagem {
  ShellGtk* shell = nullptr;
  std::string rotulo;
  std::uint64_t serie = 0;
  std::uint64_t pagina = 0;
  WebKitScriptMessageReply* resposta = nullptr;  // owned until answered
  JSCValue* valor = nullptr;  // the message's value, only while its handler runs; never owned

  Mensagem() = default;
  Mensagem(const Mensagem&) = delete;
  Mensagem& operator=(const Mensagem&) = delete;
  ~Mensagem() {
    // Never answered (the reply closure was dropped): WebKit's own empty answer, made when the last
    // reference goes, touches JavaScript values, so that happens on the main loop too.
    if (WebKitScriptMessageReply* r = std::exchange(resposta, nullptr))
      no_principal([r] { webkit_script_message_reply_unref(r); });
  }
};

void responder_agora(Mensagem& m, const std::string& texto) {
  WebKitScriptMessageReply* r = std::exchange(m.resposta, nullptr);
  if (r == nullptr) return;
  if (!Acesso::mesma_pagina(m.shell, m.rotulo, m.serie, m.pagina)) {
    webkit_script_message_reply_unref(r);
    return;
  }
  if (m.valor != nullptr) {
    // The text goes in with its length: made from a C string, the page's string costs a length scan
    // and a slower conversion.
    GBytes* bytes = g_bytes_new_static(texto.data(), texto.size());
    JSCValue* v = jsc_value_new_string_from_bytes(jsc_value_get_context(m.valor), bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(r, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(r, texto.c_str());
  }
  webkit_script_message_reply_unref(r);
}

gboolean ao_receber_mensagem(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* resposta,
                             gpointer dados) {
  auto* j = static_cast<ShellGtk::Janela*>(dados);
  auto m = std::make_shared<Mensagem>();
  m->shell = j->shell;
  m->rotulo = j->rotulo;
  m->serie = j->serie;
  m->pagina = j->pagina;
  m->resposta = webkit_script_message_reply_ref(resposta);
  std::string texto;
  if (jsc_value_is_string(valor)) {
    gchar* s = jsc_value_to_string(valor);
    texto = s;
    g_free(s);
  }
  m->valor = valor;
  Acesso::paginas(j->shell).mensagem(std::move(texto), j->rotulo, pagina_local(j->view), [m](std::string r) {
    no_principal([m, r = std::move(r)] { responder_agora(*m, r); });
  });
  m->valor = nullptr;
  return TRUE;
}

void terminar_com(WebKitURISchemeRequest* req, RespostaHttp r) {
  auto* dados = new std::vector<std::uint8_t>(std::move(r.corpo));
  GBytes* b = g_bytes_new_with_free_func(dados->data(), dados->size(),
                                         [](gpointer d) { delete static_cast<std::vector<std::uint8_t>*>(d); }, dados);
  GInputStream* s = g_memory_input_stream_new_from_bytes(b);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(s, static_cast<gint64>(g_bytes_get_size(b)));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
  // Setting the headers replaces them: Content-Type travels inside them.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (auto& [nome, valor] : r.cabecalhos) {
    soup_message_headers_append(h, nome.c_str(), valor.c_str());
    if (g_ascii_strcasecmp(nome.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(resp, valor.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(s);
  g_bytes_unref(b);
}

// Reads the body up to `limite` bytes; what lies beyond is left unread.
std::vector<std::uint8_t> ler_corpo(GInputStream* s, std::size_t limite) {
  std::vector<std::uint8_t> r;
  if (s == nullptr) return r;
  constexpr std::size_t kBloco = 1u << 20;
  while (r.size() < limite) {
    const std::size_t antes = r.size();
    r.resize(antes + std::min(kBloco, limite - antes));
    gssize n = g_input_stream_read(s, r.data() + antes, r.size() - antes, nullptr, nullptr);
    r.resize(antes + static_cast<std::size_t>(std::max<gssize>(n, 0)));
    if (n <= 0) break;
  }
  return r;
}

// Finishes a request with its reply on the main loop, then lets the request go.
void responder_http(WebKitURISchemeRequest* req, RespostaHttp r) {
  no_principal([req, r = std::move(r)]() mutable {
    terminar_com(req, std::move(r));
    g_object_unref(req);
  });
}

void chamada_bruta(ShellGtk* shell, WebKitURISchemeRequest* req, const std::string& caminho) {
  WebKitWebView* v = webkit_uri_scheme_request_get_web_view(req);
  ShellGtk::Janela* j = v != nullptr ? Acesso::janela_da_view(shell, v) : nullptr;
  if (j == nullptr) {
    terminar_com(req, RespostaHttp::nao_encontrado());
    return;
  }
  gchar* nome_c = g_uri_unescape_string(caminho.c_str() + kCaminhoIpc.size(), nullptr);
  std::string nome = nome_c != nullptr ? nome_c : "";
  g_free(nome_c);
  std::map<std::string, std::string> cab;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req)) {
    soup_message_headers_foreach(
        h,
        [](const char* n, const char* val, gpointer d) {
          std::string k = n;
          for (auto& c : k) c = static_cast<char>(g_ascii_tolower(c));
          (*static_cast<std::map<std::string, std::string>*>(d))[k] = val;
        },
        &cab);
  }
  // The request stays referenced until the reply. The body is read off the main loop, but its stream
  // holds the request's form data, which only the main loop may let go: the stream is released there.
  g_object_ref(req);
  std::shared_ptr<GInputStream> corpo(webkit_uri_scheme_request_get_http_body(req), [](GInputStream* c) {
    if (c != nullptr) no_principal([c] { g_object_unref(c); });
  });
  Acesso::paginas(shell).chamada_bruta(
      std::move(nome), std::move(cab), j->rotulo, [corpo](std::size_t limite) { return ler_corpo(corpo.get(), limite); },
      [req](RespostaHttp r) { responder_http(req, std::move(r)); });
}

void servir_esquema(WebKitURISchemeRequest* req, gpointer dados) {
  auto* shell = static_cast<ShellGtk*>(dados);
  std::string caminho = webkit_uri_scheme_request_get_path(req) ? webkit_uri_scheme_request_get_path(req) : "/";
  const char* metodo = webkit_uri_scheme_request_get_http_method(req);
  if (metodo != nullptr && std::strcmp(metodo, "POST") == 0 && caminho.starts_with(kCaminhoIpc)) {
    chamada_bruta(shell, req, caminho);
    return;
  }
  g_object_ref(req);
  Acesso::paginas(shell).servir(std::move(caminho), [req](RespostaHttp r) { responder_http(req, std::move(r)); });
}

gboolean ao_decidir(WebKitWebView*, WebKitPolicyDecision* decisao, WebKitPolicyDecisionType tipo, gpointer dados) {
  auto* j = static_cast<ShellGtk::Janela*>(dados);
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The navigation action does not say which frame it loads; the response does. No page of the
    // program uses frames, and a frame gets no bridge: a page loading inside one is refused before
    // any of its script runs.
    auto* resposta = WEBKIT_RESPONSE_POLICY_DECISION(decisao);
    if (webkit_response_policy_decision_is_main_frame_main_resource(resposta)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resposta));
    std::fprintf(stderr, "[comercial] página recusada dentro de um quadro: %s\n", uri != nullptr ? uri : "");
    webkit_policy_decision_ignore(decisao);
    return TRUE;
  }
  if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* acao =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
  WebKitURIRequest* r = webkit_navigation_action_get_request(acao);
  const char* uri = webkit_uri_request_get_uri(r);
  bool permitido = Acesso::paginas(j->shell).navegacao_permitida(j->rotulo, uri != nullptr ? uri : "");
  if (!permitido || tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decisao);
    return TRUE;
  }
  return FALSE;
}

// Files dragged in from another program. The view's own drag handling serves drags inside the page
// (text, links); a drag of files from outside is taken before it: a window built to take files
// reports it to the program and the page never sees the paths, any other refuses it, so that a
// dropped file neither reaches a page nor makes the view load it.
bool arraste_de_arquivos(GtkWidget* w, GdkDragContext* ctx) {
  if (gtk_drag_get_source_widget(ctx) != nullptr) return false;  // started in this program
  GtkTargetList* lista = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(lista, 0);
  bool r = gtk_drag_dest_find_target(w, ctx, lista) != GDK_NONE;
  gtk_target_list_unref(lista);
  return r;
}

void avisar_arraste(ShellGtk::Janela* j, Arraste a, std::vector<std::string> caminhos = {}) {
  Acesso::paginas(j->shell).arquivos_arrastados(j->rotulo, a, std::move(caminhos));
}

void cancelar_saida_pendente(ShellGtk::Janela* j) {
  if (j->saida_pendente != 0) g_source_remove(j->saida_pendente);
  j->saida_pendente = 0;
}

gboolean ao_arrastar_por_cima(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint tempo, gpointer dados) {
  auto* j = static_cast<ShellGtk::Janela*>(dados);
  if (!arraste_de_arquivos(w, ctx)) return FALSE;
  if (!j->recebe_arquivos) {
    gdk_drag_status(ctx, static_cast<GdkDragAction>(0), tempo);
    return TRUE;
  }
  gdk_drag_status(ctx, GDK_ACTION_COPY, tempo);
  // Back over the window before its leave was told: still the same drag.
  cancelar_saida_pendente(j);
  if (!j->arrastando) {
    j->arrastando = true;
    avisar_arraste(j, Arraste::entrou);
  }
  return TRUE;
}

void ao_arraste_sair(GtkWidget* w, GdkDragContext*, guint, gpointer dados) {
  auto* j = static_cast<ShellGtk::Janela*>(dados);
  if (!j->arrastando) return;
  g_signal_stop_emission_by_name(w, "drag-leave");
  // GTK sends a leave right before every drop: the leave is told only when no drop followed it.
  if (j->saida_pendente == 0)
    j->saida_pendente = g_idle_add(
        [](gpointer d) -> gboolean {
          auto* j = static_cast<ShellGtk::Janela*>(d);
          j->saida_pendente = 0;
          if (j->arrastando && !j->esperando_soltura) {
            j->arrastando = false;
            avisar_arraste(j, Arraste::saiu);
          }
          return G_SOURCE_REMOVE;
        },
        j);
}

gboolean ao_soltar(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint tempo, gpointer dados) {
  auto* j = static_cast<ShellGtk::Janela*>(dados);
  if (!arraste_de_arquivos(w, ctx)) return FALSE;
  if (!j->recebe_arquivos) {
    gtk_drag_finish(ctx, FALSE, FALSE, tempo);
    return TRUE;
  }
  j->esperando_soltura = true;
  gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), tempo);
  return TRUE;
}

void ao_receber_dados(GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* dados_sel, guint, guint tempo,
                      gpointer dados) {
  auto* j = static_cast<ShellGtk::Janela*>(dados);
  if (!j->esperando_soltura) return;
  g_signal_stop_emission_by_name(w, "drag-data-received");
  j->esperando_soltura = false;
  j->arrastando = false;
  cancelar_saida_pendente(j);
  std::vector<std::string> caminhos;
  if (gchar** uris = gtk_selection_data_get_uris(dados_sel)) {
    for (gchar** u = uris; *u != nullptr; ++u) {
      // Only local files: other addresses (a page's link) have no path.
      if (gchar* f = g_filename_from_uri(*u, nullptr, nullptr)) {
        caminhos.emplace_back(f);
        g_free(f);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(ctx, !caminhos.empty(), FALSE, tempo);
  if (caminhos.empty())
    avisar_arraste(j, Arraste::saiu);
  else
    avisar_arraste(j, Arraste::soltou, std::move(caminhos));
}

// No page dialog ever shows: alert and confirm are the shell's refused services.
gboolean ao_dialogo(WebKitWebView*, WebKitScriptDialog* d, gpointer) {
  if (webkit_script_dialog_get_dialog_type(d) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
      webkit_script_dialog_get_dialog_type(d) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(d, FALSE);
  return TRUE;
}

gboolean ao_pedir_permissao(WebKitWebView*, WebKitPermissionRequest* p, gpointer) {
  webkit_permission_request_deny(p);
  return TRUE;
}

void ao_fechar_view(WebKitWebView*, gpointer dados) {
  auto* j = static_cast<ShellGtk::Janela*>(dados);
  gtk_widget_destroy(j->janela);
}

// A new page in the view: what was asked by the one before it is answered no more.
void ao_mudar_carga(WebKitWebView*, WebKitLoadEvent evento, gpointer dados) {
  if (evento == WEBKIT_LOAD_COMMITTED) ++static_cast<ShellGtk::Janela*>(dados)->pagina;
}

void ao_processo_terminar(WebKitWebView*, WebKitWebProcessTerminationReason motivo, gpointer dados) {
  auto* j = static_cast<ShellGtk::Janela*>(dados);
  ++j->pagina;
  std::fprintf(stderr, "[app] processo da página da janela %s terminou (motivo %d)\n", j->rotulo.c_str(),
               static_cast<int>(motivo));
}

void ao_destruir_janela(GtkWidget*, gpointer dados) {
  auto* j = static_cast<ShellGtk::Janela*>(dados);
  cancelar_saida_pendente(j);
  // The view and its content manager may outlive the window (WebKit holds them while it winds down):
  // nothing of theirs reaches this window's record again, and a page still posting gets WebKit's own
  // refusal.
  webkit_user_content_manager_unregister_script_message_handler(j->ucm, "zelt");
  g_signal_handlers_disconnect_by_data(j->ucm, j);
  g_signal_handlers_disconnect_by_data(j->view, j);
  g_object_unref(j->ucm);
  ShellGtk* s = j->shell;
  Acesso::remover(s, j->rotulo);  // frees j
  if (Acesso::vazio(s)) gtk_main_quit();
}

WebKitWebView* ao_criar_view_automacao(WebKitAutomationSession*, gpointer dados) {
  return Acesso::view_de(static_cast<ShellGtk*>(dados), "nova");
}

void ao_iniciar_automacao(WebKitWebContext*, WebKitAutomationSession* sessao, gpointer dados) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "zelt.studio");
  webkit_application_info_set_version(info, 0, 1, 9);
  webkit_automation_session_set_application_info(sessao, info);
  webkit_application_info_unref(info);
  g_signal_connect(sessao, "create-web-view", G_CALLBACK(ao_criar_view_automacao), dados);
}

}  // namespace

ShellGtk::ShellGtk(std::vector<std::string> argv, bool automacao, std::string pasta_web)
    : argv_(std::move(argv)), automacao_(automacao), pasta_web_(std::move(pasta_web)) {
  std::error_code ec;
  executavel_ = std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

ShellGtk::~ShellGtk() = default;

int ShellGtk::rodar(std::function<Status()> preparar) {
  // Local storage lives under the data folder; without it the view keeps nothing between runs.
  const std::string& dados_web = pasta_web_;
  WebKitWebsiteDataManager* gerente = dados_web.empty()
      ? webkit_website_data_manager_new_ephemeral()
      : webkit_website_data_manager_new("base-data-directory", dados_web.c_str(), "base-cache-directory",
                                        (dados_web + "/cache").c_str(), nullptr);
  web_contexto_ = webkit_web_context_new_with_website_data_manager(gerente);
  g_object_unref(gerente);
  webkit_web_context_register_uri_scheme(web_contexto_, std::string(kEsquema).c_str(), servir_esquema, this, nullptr);
  if (automacao_) {
    webkit_web_context_set_automation_allowed(web_contexto_, TRUE);
    g_signal_connect(web_contexto_, "automation-started", G_CALLBACK(ao_iniciar_automacao), this);
  }

  auto* passo = new std::function<Status()>(std::move(preparar));
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer d) -> gboolean {
        auto r = (*static_cast<std::function<Status()>*>(d))();
        if (!r) {
          std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", r.erro().c_str());
          std::fflush(stderr);
          _exit(101);
        }
        return G_SOURCE_REMOVE;
      },
      passo, [](gpointer d) { delete static_cast<std::function<Status()>*>(d); });

  gtk_main();
  return 0;
}

Status ShellGtk::criar_janela(const DefinicaoJanela& d) {
  if (janelas_.count(d.rotulo)) return falha("já existe uma janela com o rótulo " + d.rotulo);
  static std::uint64_t series = 0;
  auto j = std::make_unique<Janela>();
  j->shell = this;
  j->rotulo = d.rotulo;
  j->serie = ++series;
  j->recebe_arquivos = d.recebe_arquivos;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  for (const std::string& src : {paginas_->script_da_ponte(), d.script_inicial}) {
    if (src.empty()) continue;
    WebKitUserScript* us = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "zelt", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::zelt", G_CALLBACK(ao_receber_mensagem), j.get());
  j->ucm = ucm;  // the reference made with it

  j->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_contexto_, "user-content-manager",
                                         ucm, "is-controlled-by-automation", automacao_ ? TRUE : FALSE, nullptr));
  WebKitSettings* cfg = webkit_web_view_get_settings(j->view);
  webkit_settings_set_enable_developer_extras(cfg, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(cfg, FALSE);
  g_signal_connect(j->view, "decide-policy", G_CALLBACK(ao_decidir), j.get());
  g_signal_connect(j->view, "script-dialog", G_CALLBACK(ao_dialogo), j.get());
  g_signal_connect(j->view, "permission-request", G_CALLBACK(ao_pedir_permissao), j.get());
  g_signal_connect(j->view, "close", G_CALLBACK(ao_fechar_view), j.get());
  g_signal_connect(j->view, "load-changed", G_CALLBACK(ao_mudar_carga), j.get());
  g_signal_connect(j->view, "web-process-terminated", G_CALLBACK(ao_processo_terminar), j.get());
  g_signal_connect(j->view, "drag-motion", G_CALLBACK(ao_arrastar_por_cima), j.get());
  g_signal_connect(j->view, "drag-leave", G_CALLBACK(ao_arraste_sair), j.get());
  g_signal_connect(j->view, "drag-drop", G_CALLBACK(ao_soltar), j.get());
  g_signal_connect(j->view, "drag-data-received", G_CALLBACK(ao_receber_dados), j.get());

  j->janela = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(j->janela), d.titulo.c_str());
  gtk_window_set_default_size(GTK_WINDOW(j->janela), d.largura, d.altura);
  if (d.largura_minima > 0 && d.altura_minima > 0)
    gtk_widget_set_size_request(GTK_WIDGET(j->view), d.largura_minima, d.altura_minima);
  gtk_container_add(GTK_CONTAINER(j->janela), GTK_WIDGET(j->view));
  g_signal_connect(j->janela, "destroy", G_CALLBACK(ao_destruir_janela), j.get());

  std::string uri = std::string(kOrigem) + d.pagina;
  webkit_web_view_load_uri(j->view, uri.c_str());
  gtk_widget_show_all(j->janela);
  gtk_window_present(GTK_WINDOW(j->janela));
  janelas_[d.rotulo] = std::move(j);
  return {};
}

Resultado<bool> ShellGtk::mostrar_ou_criar_janela(const DefinicaoJanela& d) {
  return no_principal_e_esperar<Resultado<bool>>([this, d]() -> Resultado<bool> {
    if (janelas_.count(d.rotulo)) {
      trazer_para_frente(d.rotulo);
      return false;
    }
    if (auto r = criar_janela(d); !r) return falha(r.erro());
    return true;
  });
}

void ShellGtk::avaliar(const std::string& rotulo, const std::string& script) {
  auto it = janelas_.find(rotulo);
  if (it == janelas_.end()) return;
  webkit_web_view_evaluate_javascript(it->second->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

namespace {
std::string script_de_evento(const std::string& evento, const std::string& carga_json) {
  return "window.__ZELT_EVENTO__ && window.__ZELT_EVENTO__(" + json_texto(json(evento)) + "," + carga_json + ");";
}
}  // namespace

void ShellGtk::emitir_para(const std::string& rotulo, const std::string& evento, const json& carga) {
  no_principal([this, rotulo, s = script_de_evento(evento, json_texto(carga))] { avaliar(rotulo, s); });
}

void ShellGtk::emitir_ordenado_para(const std::string& rotulo, const std::string& evento, const json_ordenado& carga) {
  no_principal([this, rotulo, s = script_de_evento(evento, json_texto(carga))] { avaliar(rotulo, s); });
}

void ShellGtk::pedir_atencao(const std::string& rotulo) {
  no_principal([this, rotulo] {
    auto it = janelas_.find(rotulo);
    if (it != janelas_.end()) gtk_window_set_urgency_hint(GTK_WINDOW(it->second->janela), TRUE);
  });
}

void ShellGtk::trazer_para_frente(const std::string& rotulo) {
  auto it = janelas_.find(rotulo);
  if (it != janelas_.end()) gtk_window_present(GTK_WINDOW(it->second->janela));
}

void ShellGtk::emitir_para_todas(const std::string& evento, const json& carga) {
  no_principal([this, s = script_de_evento(evento, json_texto(carga))] {
    for (auto& [rotulo, j] : janelas_) avaliar(rotulo, s);
  });
}

void ShellGtk::emitir_ordenado_para_todas(const std::string& evento, const json_ordenado& carga) {
  no_principal([this, s = script_de_evento(evento, json_texto(carga))] {
    for (auto& [rotulo, j] : janelas_) avaliar(rotulo, s);
  });
}

// The pickers run on the main loop; the calling thread waits for their answer.
Resultado<std::optional<std::string>> ShellGtk::escolher_pasta(const std::string& titulo, const std::string& inicio) {
  return no_principal_e_esperar<Resultado<std::optional<std::string>>>(
      [titulo, inicio]() -> Resultado<std::optional<std::string>> {
        GtkFileChooserNative* d = gtk_file_chooser_native_new(titulo.c_str(), nullptr,
                                                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Escolher", "Cancelar");
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), FALSE);
        gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(d), TRUE);
        if (!inicio.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), inicio.c_str());
        gint r = gtk_native_dialog_run(GTK_NATIVE_DIALOG(d));
        std::optional<std::string> pasta;
        std::string erro;
        if (r == GTK_RESPONSE_ACCEPT) {
          if (gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)); f != nullptr) {
            pasta = f;
            g_free(f);
          } else {
            gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(d));
            erro = std::string("o item escolhido não é uma pasta local: ") + (uri != nullptr ? uri : "");
            g_free(uri);
          }
        }
        g_object_unref(d);
        if (!erro.empty()) return falha(erro);
        return pasta;
      });
}

Resultado<std::vector<std::string>> ShellGtk::escolher_caminhos(const PedidoDeEscolha& p) {
  return no_principal_e_esperar<Resultado<std::vector<std::string>>>([this, p]() -> Resultado<std::vector<std::string>> {
    auto it = janelas_.find(p.janela);
    GtkWindow* pai = it != janelas_.end() ? GTK_WINDOW(it->second->janela) : nullptr;
    GtkFileChooserNative* d = gtk_file_chooser_native_new(
        p.titulo.c_str(), pai, p.pastas ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "Escolher", "Cancelar");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), p.varios ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
    if (!p.filtro.empty()) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, p.filtro.c_str());
      for (const std::string& padrao : p.padroes) gtk_file_filter_add_pattern(f, padrao.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), f);  // takes the filter
    }
    std::vector<std::string> caminhos;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
      // Names that are no local path are left out by the chooser itself.
      GSList* nomes = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      for (GSList* n = nomes; n != nullptr; n = n->next) caminhos.emplace_back(static_cast<const char*>(n->data));
      g_slist_free_full(nomes, g_free);
    }
    g_object_unref(d);
    return caminhos;
  });
}

// Closes every window (their page processes end with them) on the main loop, then executes this
// program again with its own arguments. The calling thread waits there for the end of the process.
void ShellGtk::reiniciar() {
  auto executar = [this] {
    std::vector<GtkWidget*> abertas;
    for (auto& [rotulo, j] : janelas_) abertas.push_back(j->janela);
    for (GtkWidget* w : abertas) gtk_widget_destroy(w);
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<char*> args;
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    // By its path: after an update replaced the program file, /proc/self/exe still names the old one.
    if (!executavel_.empty()) execv(executavel_.c_str(), args.data());
    execv("/proc/self/exe", args.data());
    std::fprintf(stderr, "[app] não foi possível reiniciar: %s\n", std::strerror(errno));
    _exit(1);
  };
  if (g_main_context_is_owner(g_main_context_default())) executar();
  no_principal(executar);
  for (;;) pause();
}

}  // namespace zelt
