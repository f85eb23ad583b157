#include "Quorix/UTF8/Strict.hpp"

#include <cerrno>
#include <stdexcept>

#include "Quorix/Encoder/ASCII.hpp"

namespace Quorix::UTF8::Strict {

bool is_valid(std::string_view s) noexcept {
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(i + 1)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(i + 1) || !cont(i + 2)) return false;
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      if (c == 0xE0 && c1 < 0xA0) return false;  // overlong
      if (c == 0xED && c1 >= 0xA0) return false;  // surrogate
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      if (c == 0xF0 && c1 < 0x90) return false;  // overlong
      if (c == 0xF4 && c1 >= 0x90) return false;  // above U+10FFFF
      i += 4;
    } else {
      return false;
    }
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
