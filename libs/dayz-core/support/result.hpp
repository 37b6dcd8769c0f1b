// Errors are values: Result<T, E> holds either a value or an error.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace zora_veve {

// The wrapper lets Result tell an error from a value even when T and E are the same type.
template <class E>
struct Unexpected {
  E error;
};

// `return fail(err);` from a function returning Result<T, E>.
template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  // Decaying the type means fail(lvalue) or fail(array) stores a plain value, not a reference.
  return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Lets `return value;` build a success; it is disabled for Result itself, so copies and moves go
  // through the implicit constructors.
  template <class U = T,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                     !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  // Any Unexpected<G> whose error can build an E is accepted, so fail of a convertible type works
  // without naming E.
  template <class G>
  Result(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The assert is active only in debug builds; otherwise std::get throws bad_variant_access when
  // the Result holds an error.
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok()); return std::get<1>(v_); }
  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    // Returns a copy of the held value, or the fallback converted to T.
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> v_;
};

// Without a value there is no variant: err_ is default-constructed, so E needs a default
// constructor, and failed_ alone records the state.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  Result() = default;
  template <class G>
  Result(Unexpected<G> u) : err_(std::move(u.error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  E& error() & { assert(failed_); return err_; }
  const E& error() const& { assert(failed_); return err_; }
  E&& error() && { assert(failed_); return std::move(err_); }

 private:
  E err_{};
  bool failed_ = false;
};

}  // namespace zora_veve

// Propagates the error of a Result expression, otherwise yields its value.
#define ZV_TRY(var, expr)                                   \
  auto var##_result_ = (expr);                              \
  if (!var##_result_) return ::zora_veve::fail(std::move(var##_result_).error()); \
  auto var = std::move(var##_result_).value()
