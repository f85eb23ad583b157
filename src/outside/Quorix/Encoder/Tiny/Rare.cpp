#include "Quorix/Encoder/Tiny/Rare.hpp"

#include "Quorix/Text.hpp"

namespace Quorix::Encoder::Tiny::Rare {

std::string css_encode_str(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    if (Text::is_alnum(static_cast<char>(c)) || c >= 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c == 0) {
      out.append("\\fffd ");
    } else {
      out.push_back('\\');
      if (c >= 0x10) out.push_back(Text::HEX_LOWER[c >> 4]);
      out.push_back(Text::HEX_LOWER[c & 0xf]);
      out.push_back(' ');
    }
  }
  return out;
}

}  // namespace Quorix::Encoder::Tiny::Rare
