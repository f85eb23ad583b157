#include "Quorix/Encoder/ASCII.hpp"

namespace Quorix::Encoder::ASCII {

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace Quorix::Encoder::ASCII
