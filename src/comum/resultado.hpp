// Result of an operation that can fail with a user-facing text (or, for the account commands,
// an error object). Exceptions stay for programming errors.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace zelt {

template <class E = std::string>
struct Falha {
  E erro;
};

inline Falha<std::string> falha(std::string texto) { return Falha<std::string>{std::move(texto)}; }

template <class T, class E = std::string>
class [[nodiscard]] Resultado {
 public:
  Resultado(T valor) : v_(std::in_place_index<0>, std::move(valor)) {}
  Resultado(Falha<E> f) : v_(std::in_place_index<1>, std::move(f.erro)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& valor() & { return std::get<0>(v_); }
  const T& valor() const& { return std::get<0>(v_); }
  T&& valor() && { return std::get<0>(std::move(v_)); }
  const E& erro() const { return std::get<1>(v_); }

  T* operator->() { return &valor(); }
  const T* operator->() const { return &valor(); }
  T& operator*() & { return valor(); }
  const T& operator*() const& { return valor(); }

 private:
  std::variant<T, E> v_;
};

// Success carries no value.
template <class E>
class [[nodiscard]] Resultado<void, E> {
 public:
  Resultado() = default;
  Resultado(Falha<E> f) : erro_(std::move(f.erro)) {}

  bool ok() const { return !erro_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& erro() const { return *erro_; }

 private:
  std::optional<E> erro_;
};

using Status = Resultado<void>;

}  // namespace zelt
