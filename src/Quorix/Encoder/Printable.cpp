#include "Quorix/Encoder/Printable.hpp"

#include "Quorix/Text.hpp"

namespace Quorix::Encoder::Printable {

namespace {

std::string escape(std::string_view s, bool high_bytes, bool ours) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    bool control = c < 0x20 || c == 0x7f;
    if (ours ? control && c != '\t' : control || c == '\\' || (high_bytes && c >= 0x80)) {
      out += "\\x";
      out.push_back(Text::HEX_UPPER[c >> 4]);
      out.push_back(Text::HEX_UPPER[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

std::string escape_controls(std::string_view text) { return escape(text, false, false); }
std::string escape_nonprintable(std::string_view bytes) { return escape(bytes, true, false); }
std::string escape_terminal_controls(std::string_view text) { return escape(text, false, true); }

}  // namespace Quorix::Encoder::Printable
