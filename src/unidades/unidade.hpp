// The drive record every part of the media backup works on, and the result of one listing. Member
// order is the order of the JSON the pages receive (comandos/json_paginas.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>


namespace zelt {

struct Unidade {
  std::string id;                // "v-" + UUID, "f-" or "r-" + 16 hex digits
  std::string caminho;           // folder that stands for the drive (HOME for the system disk)
  std::string montagem;          // mount point
  std::string nome_volume;
  std::string sistema_arquivos;
  std::uint64_t capacidade = 0;
  std::uint64_t usado = 0;
  std::uint64_t livre = 0;
  bool somente_leitura = false;
  bool gravavel = false;
  bool local = true;
  bool interno = false;
  bool removivel = false;
  bool ejetavel = false;
  std::string protocolo;
  std::string fabricante;
  std::string modelo;
  std::string uuid;
  std::string dispositivo;       // what is mounted: a device path, or a share's address
  std::string tipo;              // "rede", "imagem", "interno", "cartao_sd", "removivel", "externo"
  bool disco_do_sistema = false;
  std::optional<std::uint64_t> limite_arquivo;
  bool pode_ser_destino = false;
  std::string motivo_destino;
  std::string funcao;            // "origem" or "destino"
  std::string funcao_auto;
  bool funcao_manual = false;
  bool funcao_incerta = false;
  std::string motivo_funcao;
  std::vector<std::string> funcoes_possiveis;
  bool conectada = true;
  std::optional<std::string> desconectada_em;
  bool pode_ejetar = false;
  std::string motivo_ejetar;
  bool ejetada = false;
};

struct ListaUnidades {
  std::vector<Unidade> unidades;
  std::uint64_t memoria = 0;  // physical memory in bytes, 0 when unknown
  std::string sistema = "Linux";
  std::vector<std::string> avisos;
};

}  // namespace zelt
