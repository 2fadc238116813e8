// The system's ejector: udisks2 on the system bus. A disk is found among the daemon's managed
// objects by its device path or one of its links; a partition leads to its partition table's block,
// which stands for the whole disk. Unmounting asks Filesystem.Unmount of every mounted file system of
// that disk; ejecting asks Drive.Eject, or Drive.PowerOff when the drive can power off but is not
// ejectable; a loop device (a disk image) without a drive is detached with Loop.Delete.
#include <gio/gio.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "plataforma/ejetor_udisks.hpp"

namespace zelt {

std::string detalhe_de_errno(int erro) {
  char codigo[32];
  std::snprintf(codigo, sizeof codigo, "código 0x%08X", static_cast<unsigned>(erro));
  std::string r = codigo;
  const char* texto = std::strerror(erro);
  if (texto != nullptr && *texto != '\0') r += std::string(" · ") + texto;
  return r;
}

std::string detalhe_de_erro_do_barramento(const std::string& nome, const std::string& mensagem) {
  std::string r = "código " + nome;
  if (!mensagem.empty()) r += " · " + mensagem;
  return r;
}

namespace {

constexpr const char* SERVICO = "org.freedesktop.UDisks2";
constexpr const char* RAIZ = "/org/freedesktop/UDisks2";
constexpr const char* I_BLOCO = "org.freedesktop.UDisks2.Block";
constexpr const char* I_PARTICAO = "org.freedesktop.UDisks2.Partition";
constexpr const char* I_SISTEMA_ARQUIVOS = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* I_LOOP = "org.freedesktop.UDisks2.Loop";
constexpr const char* I_DRIVE = "org.freedesktop.UDisks2.Drive";

using Relogio = std::chrono::steady_clock;


struct Bloco {
  std::string objeto;
  std::vector<std::string> nomes;  // Device, PreferredDevice, Symlinks
  std::string drive;               // "/" when none
  std::string tabela;              // the partition table's block, empty when not a partition
  bool sistema_arquivos = false;
  bool montado = false;
  bool loop = false;
};

struct Drive {
  bool ejetavel = false;
  bool pode_desligar = false;
};

struct Objetos {
  std::map<std::string, Bloco> blocos;
  std::map<std::string, Drive> drives;
};

RespostaDoSistema resposta(RespostaDoSistema::Tipo t, std::string detalhe = {}) { return {t, std::move(detalhe)}; }

// A failed call's answer. The bus error's name decides the kind: busy, gone, no answer or other.
RespostaDoSistema resposta_de_erro(GError* erro) {
  using T = RespostaDoSistema::Tipo;
  if (erro == nullptr) return resposta(T::recusado, "falha sem descrição");
  if (g_error_matches(erro, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return resposta(T::sem_resposta);
  if (g_dbus_error_is_remote_error(erro)) {
    gchar* nome_c = g_dbus_error_get_remote_error(erro);
    std::string nome = nome_c ? nome_c : "";
    g_free(nome_c);
    g_dbus_error_strip_remote_error(erro);
    std::string detalhe = detalhe_de_erro_do_barramento(nome, erro->message ? erro->message : "");
    // Not on the bus, or the bus could not start it: the daemon is unavailable.
    if (nome == "org.freedesktop.DBus.Error.ServiceUnknown" || nome == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        nome.rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0)
      return resposta(T::recusado, TEXTO_SEM_UDISKS);
    if (nome == "org.freedesktop.UDisks2.Error.DeviceBusy") return resposta(T::ocupado, detalhe);
    if (nome == "org.freedesktop.DBus.Error.NoReply" || nome == "org.freedesktop.DBus.Error.Timeout" ||
        nome == "org.freedesktop.DBus.Error.TimedOut")
      return resposta(T::sem_resposta);
    if (nome == "org.freedesktop.DBus.Error.UnknownObject" || nome == "org.freedesktop.DBus.Error.UnknownInterface" ||
        nome == "org.freedesktop.DBus.Error.UnknownMethod")
      return resposta(T::nao_encontrado, detalhe);
    return resposta(T::recusado, detalhe);
  }
  if (g_error_matches(erro, G_IO_ERROR, G_IO_ERROR_BUSY)) return resposta(T::ocupado, erro->message);
  return resposta(T::recusado, erro->message ? erro->message : "falha sem descrição");
}

int restante_ms(Relogio::time_point prazo) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Relogio::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 1, SEGUNDOS_LIMITE_EJETOR * 1000LL));
}

// The error mapping around one way of calling the daemon.
class Barramento {
 public:
  explicit Barramento(const ChamadaUdisks& chamada) : chamada_(chamada) {}

  // Calls a method; `parametros` is consumed. Gives the reply (to unref) or nothing with `r` set.
  GVariant* chamar(const std::string& objeto, const char* interface, const char* metodo, GVariant* parametros,
                   Relogio::time_point prazo, RespostaDoSistema& r) {
    GError* erro = nullptr;
    GVariant* v = chamada_(objeto, interface, metodo, parametros, restante_ms(prazo), &erro);
    if (v == nullptr) r = resposta_de_erro(erro);
    g_clear_error(&erro);
    return v;
  }

  // A method whose only argument is an empty options dictionary.
  RespostaDoSistema chamar_sem_opcoes(const std::string& objeto, const char* interface, const char* metodo,
                                      Relogio::time_point prazo) {
    RespostaDoSistema r;
    GVariant* opcoes = g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
    GVariant* v = chamar(objeto, interface, metodo, g_variant_new_tuple(&opcoes, 1), prazo, r);
    if (v) g_variant_unref(v);
    return r;
  }

 private:
  const ChamadaUdisks& chamada_;
};

std::string texto_de_bytes(GVariant* props, const char* nome) {
  GVariant* v = g_variant_lookup_value(props, nome, G_VARIANT_TYPE_BYTESTRING);
  if (!v) return {};
  std::string r = g_variant_get_bytestring(v);
  g_variant_unref(v);
  return r;
}

std::vector<std::string> textos_de_bytes(GVariant* props, const char* nome) {
  std::vector<std::string> r;
  GVariant* v = g_variant_lookup_value(props, nome, G_VARIANT_TYPE_BYTESTRING_ARRAY);
  if (!v) return r;
  const gchar** lista = g_variant_get_bytestring_array(v, nullptr);
  for (const gchar** p = lista; p && *p; ++p) r.emplace_back(*p);
  g_free(lista);
  g_variant_unref(v);
  return r;
}

std::string caminho_de_objeto(GVariant* props, const char* nome) {
  GVariant* v = g_variant_lookup_value(props, nome, G_VARIANT_TYPE_OBJECT_PATH);
  if (!v) return {};
  std::string r = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  return r;
}

bool booleano(GVariant* props, const char* nome) {
  GVariant* v = g_variant_lookup_value(props, nome, G_VARIANT_TYPE_BOOLEAN);
  if (!v) return false;
  bool r = g_variant_get_boolean(v);
  g_variant_unref(v);
  return r;
}

RespostaDoSistema ler_objetos(Barramento& b, Objetos& o, Relogio::time_point prazo) {
  RespostaDoSistema r;
  GVariant* v = b.chamar(RAIZ, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, prazo, r);
  if (!v) return r;
  if (!g_variant_is_of_type(v, G_VARIANT_TYPE("(a{oa{sa{sv}}})"))) {
    g_variant_unref(v);
    return resposta(RespostaDoSistema::Tipo::recusado, "resposta inesperada do udisks2");
  }
  GVariant* todos = g_variant_get_child_value(v, 0);
  GVariantIter it;
  g_variant_iter_init(&it, todos);
  const gchar* caminho = nullptr;
  GVariant* interfaces = nullptr;
  while (g_variant_iter_next(&it, "{&o@a{sa{sv}}}", &caminho, &interfaces)) {
    Bloco bl;
    bl.objeto = caminho;
    bool eh_bloco = false, eh_drive = false;
    Drive dr;
    GVariantIter it2;
    g_variant_iter_init(&it2, interfaces);
    const gchar* nome = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&it2, "{&s@a{sv}}", &nome, &props)) {
      std::string n = nome;
      if (n == I_BLOCO) {
        eh_bloco = true;
        for (const char* chave : {"Device", "PreferredDevice"})
          if (auto t = texto_de_bytes(props, chave); !t.empty()) bl.nomes.push_back(t);
        for (auto& t : textos_de_bytes(props, "Symlinks")) bl.nomes.push_back(std::move(t));
        bl.drive = caminho_de_objeto(props, "Drive");
      } else if (n == I_PARTICAO) {
        bl.tabela = caminho_de_objeto(props, "Table");
      } else if (n == I_SISTEMA_ARQUIVOS) {
        bl.sistema_arquivos = true;
        bl.montado = !textos_de_bytes(props, "MountPoints").empty();
      } else if (n == I_LOOP) {
        bl.loop = true;
      } else if (n == I_DRIVE) {
        eh_drive = true;
        dr.ejetavel = booleano(props, "Ejectable");
        dr.pode_desligar = booleano(props, "CanPowerOff");
      }
      g_variant_unref(props);
    }
    g_variant_unref(interfaces);
    if (eh_bloco) o.blocos[bl.objeto] = std::move(bl);
    if (eh_drive) o.drives[caminho] = dr;
  }
  g_variant_unref(todos);
  g_variant_unref(v);
  return r;
}

// The blocks of the disk whose whole-disk block is `inteiro`, that one first.
std::vector<const Bloco*> blocos_do_disco(const Objetos& o, const std::string& inteiro) {
  std::vector<const Bloco*> r;
  auto it = o.blocos.find(inteiro);
  if (it == o.blocos.end()) return r;
  r.push_back(&it->second);
  for (const auto& [caminho, b] : o.blocos)
    if (b.tabela == inteiro && caminho != inteiro) r.push_back(&b);
  return r;
}

class EjetorUdisks : public Ejetor {
 public:
  explicit EjetorUdisks(ChamadaUdisks chamada) : chamada_(std::move(chamada)) {}

  RespostaDoSistema disco_inteiro(const std::string& dispositivo, DiscoInteiro& disco) override {
    using T = RespostaDoSistema::Tipo;
    if (dispositivo.find('\0') != std::string::npos) return resposta(T::nao_encontrado);
    // A link (/dev/disk/by-uuid/…) is matched as written and as the device it leads to.
    std::string real = dispositivo;
    if (char* p = ::realpath(dispositivo.c_str(), nullptr)) {
      real = p;
      ::free(p);
    }
    auto prazo = Relogio::now() + std::chrono::seconds(SEGUNDOS_LIMITE_EJETOR);
    Barramento b(chamada_);
    Objetos o;
    if (auto r = ler_objetos(b, o, prazo); r.tipo != T::feito) return r;
    const Bloco* achado = nullptr;
    for (const auto& [caminho, bl] : o.blocos) {
      for (const auto& n : bl.nomes)
        if (n == dispositivo || n == real) achado = &bl;
      if (achado) break;
    }
    if (!achado) return resposta(T::nao_encontrado);
    std::string inteiro = achado->objeto;
    if (!achado->tabela.empty() && o.blocos.count(achado->tabela)) inteiro = achado->tabela;
    DiscoInteiro d;
    d.referencia = inteiro;
    auto blocos = blocos_do_disco(o, inteiro);
    if (!blocos.empty() && !blocos.front()->nomes.empty()) d.dispositivo = blocos.front()->nomes.front();
    for (const Bloco* bl : blocos)
      for (const auto& n : bl->nomes) d.dispositivos.push_back(n);
    disco = std::move(d);
    return resposta(T::feito);
  }

  RespostaDoSistema desmontar(const DiscoInteiro& disco) override {
    using T = RespostaDoSistema::Tipo;
    auto prazo = Relogio::now() + std::chrono::seconds(SEGUNDOS_LIMITE_EJETOR);
    Barramento b(chamada_);
    Objetos o;
    if (auto r = ler_objetos(b, o, prazo); r.tipo != T::feito) return r;
    auto blocos = blocos_do_disco(o, disco.referencia);
    if (blocos.empty()) return resposta(T::nao_encontrado);
    // Partitions before the whole disk: a file system on the whole disk has no partitions anyway.
    std::reverse(blocos.begin(), blocos.end());
    for (const Bloco* bl : blocos) {
      if (!bl->sistema_arquivos || !bl->montado) continue;
      if (Relogio::now() >= prazo) return resposta(T::sem_resposta);
      auto r = b.chamar_sem_opcoes(bl->objeto, I_SISTEMA_ARQUIVOS, "Unmount", prazo);
      // Unmounted meanwhile by someone else: what was asked is done.
      if (r.tipo == T::recusado && r.detalhe.rfind("código org.freedesktop.UDisks2.Error.NotMounted", 0) == 0) continue;
      if (r.tipo != T::feito) return r;
    }
    return resposta(T::feito);
  }

  RespostaDoSistema ejetar(const DiscoInteiro& disco) override {
    using T = RespostaDoSistema::Tipo;
    auto prazo = Relogio::now() + std::chrono::seconds(SEGUNDOS_LIMITE_EJETOR);
    Barramento b(chamada_);
    Objetos o;
    if (auto r = ler_objetos(b, o, prazo); r.tipo != T::feito) return r;
    auto bl = o.blocos.find(disco.referencia);
    if (bl == o.blocos.end()) return resposta(T::nao_encontrado);
    auto dr = o.drives.find(bl->second.drive);
    if (dr == o.drives.end()) {
      if (bl->second.loop) return b.chamar_sem_opcoes(bl->second.objeto, I_LOOP, "Delete", prazo);
      // Nothing the system can eject: the unmounted medium may be taken out as it is.
      return resposta(T::feito);
    }
    if (dr->second.ejetavel) return b.chamar_sem_opcoes(dr->first, I_DRIVE, "Eject", prazo);
    if (dr->second.pode_desligar) return b.chamar_sem_opcoes(dr->first, I_DRIVE, "PowerOff", prazo);
    return resposta(T::feito);
  }

 private:
  ChamadaUdisks chamada_;
};

GVariant* chamar_no_barramento_do_sistema(const std::string& objeto, const std::string& interface,
                                          const std::string& metodo, GVariant* parametros, int limite_ms,
                                          GError** erro) {
  GError* e = nullptr;
  GDBusConnection* con = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &e);
  if (con == nullptr) {
    if (parametros) g_variant_unref(g_variant_ref_sink(parametros));
    // No system bus: the daemon is as absent as when the bus does not know it.
    *erro = g_dbus_error_new_for_dbus_error("org.freedesktop.DBus.Error.ServiceUnknown", e ? e->message : "");
    g_clear_error(&e);
    return nullptr;
  }
  GVariant* v = g_dbus_connection_call_sync(con, SERVICO, objeto.c_str(), interface.c_str(), metodo.c_str(),
                                            parametros, nullptr, G_DBUS_CALL_FLAGS_NONE, limite_ms, nullptr, erro);
  g_object_unref(con);
  return v;
}

}  // namespace

std::shared_ptr<Ejetor> ejetor_udisks(ChamadaUdisks chamada) { return std::make_shared<EjetorUdisks>(std::move(chamada)); }

std::shared_ptr<Ejetor> ejetor_do_sistema() { return ejetor_udisks(chamar_no_barramento_do_sistema); }

}  // namespace zelt
