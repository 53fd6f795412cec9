#pragma once
// Byte-level text helpers shared by the routes: UTF-8 checks, percent decoding, ASCII case.

#include <string>
#include <string_view>

namespace fq::text {

bool is_valid_utf8(std::string_view bytes);

// Replaces every invalid UTF-8 sequence with U+FFFD (maximal subparts, as browsers do).
std::string to_valid_utf8(std::string_view bytes);

// Decodes %XX escapes; a "%" without two hex digits stays as it is.
// With plus_as_space, "+" becomes " " (form encoding).
std::string percent_decode(std::string_view in, bool plus_as_space = false);

std::string ascii_lower(std::string_view in);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);

std::string_view trim(std::string_view in);  // ASCII and Unicode-free white space: " \t\r\n\f\v"

bool is_lower_hex(std::string_view s);

// The text with control characters, broken UTF-8, line separators and the marks that reorder
// text escaped (\x1b, \u{202e}) and the backslash doubled: safe to put in one line of a log.
std::string printable(std::string_view bytes);

}  // namespace fq::text
