#pragma once
// One line per event on standard error, tagged by the area that speaks. Never pass secrets.

#include <fmt/format.h>

#include <cstdio>

#include "base/text.hpp"

namespace fq::log {

// Messages quote text from the page and the service (notification titles, addresses, errors):
// escaped, such text can neither end its line nor dress up as another.
template <class... Args>
void info(const char* area, fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "[{}] {}\n", area,
             text::printable(fmt::format(format, std::forward<Args>(args)...)));
}

template <class... Args>
void warn(const char* area, fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "[{}] warning: {}\n", area,
             text::printable(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace fq::log
