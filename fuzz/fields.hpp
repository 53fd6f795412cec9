#pragma once
// Fuzz inputs that carry several values are lines of text, so the seed files stay readable:
// the first values are single lines, the last one is everything after them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fq::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits off `N - 1` leading lines; the rest (possibly empty) is the last field.
template <size_t N>
std::array<std::string_view, N> fields(std::string_view input) {
  std::array<std::string_view, N> out{};
  for (size_t i = 0; i + 1 < N; ++i) {
    const size_t end = input.find('\n');
    out[i] = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  }
  out[N - 1] = input;
  return out;
}

// A broken property is a finding like a crash: libFuzzer keeps the input that broke it.
[[noreturn]] inline void broken(const char* property) {
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace fq::fuzz

#define FQ_FUZZ_CHECK(condition) ((condition) ? (void)0 : ::fq::fuzz::broken(#condition))
