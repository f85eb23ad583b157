// Quorix::Sprintf: printf-style formatting of values for formats that come from phrases,
// lexicons and callers. Every such format goes through here, never through the C library's
// printf family, so that a format from a translation cannot write memory, read beyond the
// arguments or make the process allocate without bound.
//
//   std::string s = Quorix::Sprintf::sprintf("%-8s|%5.2f|%03d", {"name", 3.14159, 7});
//
// Conversions: %% %c %s %d %i %u %o %x %X %b %B %e %E %f %F %g %G, with the flags "-+ 0#", a
// width, a precision, "*" for either (taken from the arguments), an explicit argument index
// ("%2$s") and the length modifiers h hh l ll q L j z t V (accepted and ignored). Widths and
// precisions above MAX_WIDTH, %n and anything else unknown are copied to the output as written.
// A conversion whose argument is missing gives the empty text. Numbers are read from texts the
// way the rest of the system reads them (leading white space, sign, digits, fraction,
// exponent; anything else counts as 0). %s and %c count characters of UTF-8 text; %c of a code
// that is not a Unicode scalar value gives U+FFFD. Never throws for any format or argument.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::Sprintf {

inline constexpr int MAX_WIDTH = 1024;

std::string sprintf(std::string_view format, std::span<const Value> args);
inline std::string sprintf(std::string_view format, const std::vector<Value>& args) {
  return sprintf(format, std::span<const Value>(args));
}

// The number a value stands for: a number as it is, a text by its leading numeric part
// ("3 files" is 3, "abc" is 0), true 1, anything else 0.
double to_number(const Value& v) noexcept;
// True when the value is a whole number that fits in 64 bits; sets *out to it.
bool to_integer(const Value& v, long long* out) noexcept;

}  // namespace Quorix::Sprintf
