/*
 * Builds std::expected on a std::variant when the library's feature-test macro is absent, and
 * declares nothing otherwise. Index 0 holds success and index 1 the error; constructors choose by
 * index, so T and E may be the same type. value() checks and throws, while the dereference
 * operators and error() leave the check to the caller.
 */
#pragma once
// Forced into every file of the fuzz build. libFuzzer comes with clang, and clang 14 cannot
// compile the standard library's std::expected (it needs constrained special members, which
// clang gains only in 16), so that header yields nothing there. This stand-in offers the part of
// the interface the shell uses; GCC builds never see it.

#include <version>

#if !defined(__cpp_lib_expected)

#include <exception>
#include <expected>  // consumes the library's own guard, so nothing defines these twice
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <class E>
class unexpected {
 public:
  // The constraint leaves copies and moves to the implicit constructors, which this template would
  // otherwise compete with.
  template <class G = E>
  requires(!is_same_v<remove_cvref_t<G>, unexpected>) constexpr explicit unexpected(G&& e)
      : error_(std::forward<G>(e)) {}
  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  constexpr E&& error() && noexcept { return std::move(error_); }

 private:
  E error_;
};
// The constructor's own G says nothing about E, so this guide is what lets unexpected(e) deduce
// it.
template <class E>
unexpected(E) -> unexpected<E>;

// Tag that selects building the error in place; its explicit constructor keeps a bare {} from
// turning into it.
struct unexpect_t {
  explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

template <class E>
class bad_expected_access : public exception {
 public:
  explicit bad_expected_access(E e) : error_(std::move(e)) {}
  const char* what() const noexcept override { return "bad access to std::expected"; }
  const E& error() const& noexcept { return error_; }

 private:
  E error_;
};

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;

  // Success with a value-initialised T, so expected<int, E>{} holds 0.
  constexpr expected() requires is_default_constructible_v<T> : v_(in_place_index<0>) {}
  // Lets a function return a plain value as success: returning the int 5 as expected<long, E>
  // stores 5L at index 0. The exclusions keep copies of an expected and the in_place tag out of
  // this overload.
  template <class U = T>
  requires(!is_same_v<remove_cvref_t<U>, expected> && !is_same_v<remove_cvref_t<U>, in_place_t> &&
           is_constructible_v<T, U>) constexpr expected(U&& value)
      : v_(in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
  constexpr expected(const unexpected<G>& e) : v_(in_place_index<1>, e.error()) {}
  // The std::move picks the && overload of error(), so the error is moved; e.error() alone would
  // copy it.
  template <class G>
  constexpr expected(unexpected<G>&& e) : v_(in_place_index<1>, std::move(e).error()) {}
  template <class... A>
  constexpr explicit expected(in_place_t, A&&... a)
      : v_(in_place_index<0>, std::forward<A>(a)...) {}
  template <class... A>
  constexpr explicit expected(unexpect_t, A&&... a)
      : v_(in_place_index<1>, std::forward<A>(a)...) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  // Requires has_value(): get_if gives null for the alternative not held, and nothing here tests
  // for that.
  constexpr T& operator*() & noexcept { return *get_if<0>(&v_); }
  constexpr const T& operator*() const& noexcept { return *get_if<0>(&v_); }
  constexpr T&& operator*() && noexcept { return std::move(*get_if<0>(&v_)); }
  constexpr T* operator->() noexcept { return get_if<0>(&v_); }
  constexpr const T* operator->() const noexcept { return get_if<0>(&v_); }

  // The comma runs check() first, so its throw comes before the dereference. In **this, the first
  // star gives the expected and the second its value.
  constexpr T& value() & { return check(), **this; }
  constexpr const T& value() const& { return check(), **this; }
  constexpr T&& value() && { return check(), std::move(**this); }

  // Requires has_value() to be false, the reverse of the dereference operators.
  constexpr E& error() & noexcept { return *get_if<1>(&v_); }
  constexpr const E& error() const& noexcept { return *get_if<1>(&v_); }
  constexpr E&& error() && noexcept { return std::move(*get_if<1>(&v_)); }

  // The fallback is converted to T only when used, though the caller has evaluated its expression
  // either way.
  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  constexpr T value_or(U&& fallback) && {
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  constexpr void check() const {
    // error() is const here, so the exception carries a copy and the expected keeps its own.
    if (!has_value()) throw bad_expected_access<E>(error());
  }
  variant<T, E> v_;
};

// A variant cannot hold void, so monostate fills index 0 and success keeps the same index as in
// the primary template.
template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  constexpr expected() noexcept : v_(in_place_index<0>) {}
  template <class G>
  constexpr expected(const unexpected<G>& e) : v_(in_place_index<1>, e.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& e) : v_(in_place_index<1>, std::move(e).error()) {}
  template <class... A>
  constexpr explicit expected(unexpect_t, A&&... a)
      : v_(in_place_index<1>, std::forward<A>(a)...) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr void operator*() const noexcept {}
  constexpr void value() const {
    if (!has_value()) throw bad_expected_access<E>(error());
  }

  constexpr E& error() & noexcept { return *get_if<1>(&v_); }
  constexpr const E& error() const& noexcept { return *get_if<1>(&v_); }
  constexpr E&& error() && noexcept { return std::move(*get_if<1>(&v_)); }

 private:
  variant<monostate, E> v_;
};

}  // namespace std

#endif
