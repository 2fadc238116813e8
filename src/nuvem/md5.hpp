// The MD5 of a local file, for Google's md5Checksum: Drive keeps one for every binary file, and it is
// compared only where Google gives no SHA-256 (reading the file once more just for it). Through
// libcrypto's EVP interface, its digest fetched once per process.
#pragma once

#include <string>

#include "plataforma/es.hpp"

namespace zelt {

// The lowercase hexadecimal MD5 of the whole file at `caminho`, read through the seam in pieces of
// 1 MiB; the failing call's error when it cannot be read.
ResultadoEs<std::string> md5_do_arquivo(Es& es, const std::string& caminho);

}  // namespace zelt
