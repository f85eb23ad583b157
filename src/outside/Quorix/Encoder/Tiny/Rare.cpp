#include "Quorix/Encoder/Tiny/Rare.hpp"

namespace Quorix::Encoder::Tiny::Rare {

std::string css_encode_str(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c == 0) {
      out.append("\\fffd ");
    } else {
      out.push_back('\\');
      if (c >= 0x10) out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
      out.push_back(' ');
    }
  }
  return out;
}

}  // namespace Quorix::Encoder::Tiny::Rare
