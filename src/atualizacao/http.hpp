// The two requests of the update service, on the process's HTTP layer: the manifest as a bounded
// text, and the package streamed into a file with its progress. https only, or plain http to a
// loopback address (test fakes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "comum/resultado.hpp"
#include "plataforma/http.hpp"

namespace zelt {

// Bytes received so far and the size the response announced (Content-Length), when it did.
using ProgressoDownload = std::function<void(std::uint64_t baixado, std::optional<std::uint64_t> total)>;

// GET of a small text; a status outside 200-299 is an error.
Resultado<std::string> baixar_texto(const CamadaHttp& camada, const std::string& url, const OpcoesHttp& http,
                                    std::size_t maximo);

struct OpcoesDownload {
  std::uint64_t maximo = 2ull << 30;  // a package larger than this is refused
  long parado_s = 60;                 // a download that receives nothing for this long fails
};

// GET of a package into the open file `fd`, following redirects (to https, or loopback http). Calls
// `progresso` for every chunk written. A status outside 200-299 fails with
// "Download request failed with status: {status}" and writes nothing.
Status baixar_arquivo(const CamadaHttp& camada, const std::string& url, const OpcoesHttp& http,
                      const OpcoesDownload& opcoes, int fd, const ProgressoDownload& progresso);

}  // namespace zelt
