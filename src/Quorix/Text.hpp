// Quorix::Text: the small jobs on texts that many modules share, done one way.
//
//   if (Quorix::Text::is_word(c)) ...                   // ASCII letter, digit or '_'
//   int v = Quorix::Text::hex_value(c);                 // 0-15, or -1 for a non-hex character
//   out += Quorix::Text::HEX_UPPER[byte >> 4];
//   std::string line = Quorix::Text::strip_line_feed(read_line());
//   if (Quorix::Text::is_text_true(flag)) ...           // "" and "0" are false
//   std::string user = Quorix::Text::env("REMOTE_USER"); // "" when unset
//   log("…: " + Quorix::Text::errno_text(errno));
//
// The character classes are ASCII only and never depend on the C locale (the C library's
// isalpha and friends do, and take an int that a negative char makes undefined). Text is
// bytes: a byte of 0x80 or above is in no class. Nothing here throws except for memory.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace Quorix::Text {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_upper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(char c) noexcept { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(char c) noexcept { return is_upper(c) || is_lower(c); }
constexpr bool is_alnum(char c) noexcept { return is_alpha(c) || is_digit(c); }
// A character of a name: letter, digit or underscore.
constexpr bool is_word(char c) noexcept { return is_alnum(c) || c == '_'; }
// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_xdigit(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr char to_lower(char c) noexcept { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper(char c) noexcept { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
inline std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_lower(c);
  return out;
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int hex_value(char c) noexcept {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal digits by value.
inline constexpr char HEX_LOWER[] = "0123456789abcdef";
inline constexpr char HEX_UPPER[] = "0123456789ABCDEF";

// Every byte as two hexadecimal digits.
inline std::string hex_encode(std::string_view bytes, const char* digits = HEX_LOWER) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

// The text without one line feed at its end (a file's last line, a command's output).
inline std::string strip_line_feed(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The truth of a text setting: "" and "0" are false, everything else is true.
constexpr bool is_text_true(std::string_view s) noexcept { return !s.empty() && s != "0"; }

// An environment variable's value, "" when it is not set.
inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Whether something exists at the path (stat(2) succeeds: a symbolic link is followed).
inline bool path_exists(const std::string& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The system's text for an errno value.
inline std::string errno_text(int err) { return std::strerror(err); }

}  // namespace Quorix::Text
