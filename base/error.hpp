#pragma once
// Failures travel as values: every step that can fail returns Result<T>.

#include <expected>
#include <string>
#include <utility>

namespace fq {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

namespace detail {
template <class T, class E>
T unwrap(std::expected<T, E>&& r) {
  return std::move(r).value();
}
template <class E>
void unwrap(std::expected<void, E>&&) {}
}  // namespace detail

}  // namespace fq

// Returns the error of `expr` from the enclosing function, else yields its value (or nothing for
// Result<void>), so the happy path reads straight down. Not for coroutines.
#define FQ_TRY(expr)                                                                            \
  ({                                                                                            \
    auto&& fq_try_result_ = (expr);                                                             \
    if (!fq_try_result_.has_value()) return std::unexpected(std::move(fq_try_result_).error()); \
    ::fq::detail::unwrap(std::move(fq_try_result_));                                            \
  })
