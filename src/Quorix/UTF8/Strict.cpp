#include "Quorix/UTF8/Strict.hpp"

#include <cerrno>
#include <stdexcept>

#include "Quorix/Encoder/ASCII.hpp"

namespace Quorix::UTF8::Strict {

std::size_t sequence_length(std::string_view s, std::size_t i) noexcept {
  const std::size_t n = s.size();
  if (i >= n) return 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  auto cont = [&](std::size_t k) { return k < n && (byte(k) & 0xC0) == 0x80; };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && byte(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && byte(i + 1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && byte(i + 1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

bool is_valid(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string& decode(std::string& bytes) {
  if (!is_valid(bytes)) {
    int saved = errno;
    std::runtime_error e("The data is not valid UTF-8 (hex: " + Encoder::ASCII::to_hex(bytes) + ")");
    errno = saved;
    throw e;
  }
  return bytes;
}

}  // namespace Quorix::UTF8::Strict
