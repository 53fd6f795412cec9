#pragma once
// One line per event on standard error, tagged by the area that speaks. Never pass secrets.

#include <fmt/format.h>

#include <cstdio>

namespace fq::log {

template <class... Args>
void info(const char* area, fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "[{}] {}\n", area, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void warn(const char* area, fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "[{}] warning: {}\n", area, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace fq::log
