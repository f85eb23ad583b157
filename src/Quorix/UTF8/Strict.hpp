// Quorix::UTF8::Strict: accepts text only when it is well-formed UTF-8.
//
//   std::string s = read_file();
//   Quorix::UTF8::Strict::decode(s);          // throws when s is not UTF-8; returns s
//   if (Quorix::UTF8::Strict::is_valid(s)) ...
//
// Well-formed means shortest forms only, no surrogates (U+D800..U+DFFF) and nothing above
// U+10FFFF. Text stays bytes in this system, so decoding checks and hands the same bytes back.
// Errors: malformed input throws a plain error text with the input in hexadecimal; errno is kept.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::UTF8::Strict {

bool is_valid(std::string_view bytes) noexcept;
// Length of the well-formed sequence that starts at bytes[at] (1 for ASCII), or 0 when none does.
std::size_t sequence_length(std::string_view bytes, std::size_t at) noexcept;
std::string& decode(std::string& bytes);

}  // namespace Quorix::UTF8::Strict
