// Unmounting and ejecting a whole disk. The system's ejector talks to udisks2 over the system bus
// (ejetor_udisks.cpp); tests hand the ejection a scripted one. Every request waits at most
// SEGUNDOS_LIMITE_EJETOR seconds for its answer.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zelt {

inline constexpr int SEGUNDOS_LIMITE_EJETOR = 30;

// How the system answered one request.
struct RespostaDoSistema {
  enum class Tipo {
    feito,           // done
    sem_resposta,    // no answer within the time limit
    ocupado,         // refused because something holds the disk
    nao_encontrado,  // the system does not know the disk (any more)
    recusado,        // any other refusal or failure
  };
  Tipo tipo = Tipo::feito;
  // "código 0x" and the errno as 8 upper-case hexadecimal digits, or "código " and the bus error's
  // name; then " · " and the system's text when there is one. A failure that has neither code gives
  // its text alone. Empty when done or without answer.
  std::string detalhe;
};

// The whole disk that holds a block device.
struct DiscoInteiro {
  std::string referencia;  // the ejector's own handle of the disk
  std::string dispositivo;  // the whole disk's device, "/dev/sdb"
  // Every name of every block device of the disk (the whole disk and its partitions): device paths
  // and their links, so that a mount source written either way is found here.
  std::vector<std::string> dispositivos;
};

class Ejetor {
 public:
  virtual ~Ejetor() = default;
  // The whole disk of `dispositivo` (a mount source such as "/dev/sdb1"); on failure the answer
  // says why and `disco` is left as it was.
  virtual RespostaDoSistema disco_inteiro(const std::string& dispositivo, DiscoInteiro& disco) = 0;
  // Unmounts every mounted file system of the disk; stops at the first refusal.
  virtual RespostaDoSistema desmontar(const DiscoInteiro& disco) = 0;
  // Ejects the medium, or powers the drive off when it can and eject does not apply.
  virtual RespostaDoSistema ejetar(const DiscoInteiro& disco) = 0;
};

std::shared_ptr<Ejetor> ejetor_do_sistema();

// The "código …" detail of an errno, with the system's text for it.
std::string detalhe_de_errno(int erro);
// The "código …" detail of a bus error: its name and, when not empty, its message.
std::string detalhe_de_erro_do_barramento(const std::string& nome, const std::string& mensagem);

}  // namespace zelt
