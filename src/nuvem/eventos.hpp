// What the transfer engine tells the pages: that the queue changed and should be read again (the
// event "nuvem-mudou", without payload, to every window). The engine names no window: whoever starts
// it hands in an implementation (the program's sends the event; tests count the calls).
#pragma once

namespace zelt {

class EventosDaNuvem {
 public:
  virtual ~EventosDaNuvem() = default;
  // Called from the worker threads; must not block for long. A failure to tell is the sink's own.
  virtual void mudou() = 0;
};

}  // namespace zelt
