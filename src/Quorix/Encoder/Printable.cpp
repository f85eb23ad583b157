#include "Quorix/Encoder/Printable.hpp"

#include "Quorix/Text.hpp"
#include "Quorix/UTF8/Strict.hpp"

namespace Quorix::Encoder::Printable {

namespace {

void put_escape(std::string& out, unsigned char c) {
  out += "\\x";
  out.push_back(Text::HEX_UPPER[c >> 4]);
  out.push_back(Text::HEX_UPPER[c & 15]);
}

// A well-formed sequence that a terminal or a log reader takes for a control: U+0080-U+009F
// (NEL breaks a line, CSI is ESC [ in one character) and the line and paragraph separators
// U+2028 and U+2029.
bool acts_as_control(std::string_view s, std::size_t at, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  if (len == 2) return b(0) == 0xC2 && b(1) < 0xA0;
  if (len == 3) return b(0) == 0xE2 && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9);
  return false;
}

std::string escape(std::string_view s, bool high_bytes, bool ours) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      bool control = c < 0x20 || c == 0x7f;
      if (ours ? control && c != '\t' : control || c == '\\') put_escape(out, c);
      else out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A byte that starts no well-formed sequence is escaped alone: a raw 0x9B is CSI to a
    // terminal that reads 8-bit controls.
    std::size_t len = high_bytes ? 1 : UTF8::Strict::sequence_length(s, i);
    if (len == 0 || high_bytes || acts_as_control(s, i, len)) {
      if (len == 0) len = 1;
      for (std::size_t k = 0; k < len; ++k) put_escape(out, static_cast<unsigned char>(s[i + k]));
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string escape_controls(std::string_view text) { return escape(text, false, false); }
std::string escape_nonprintable(std::string_view bytes) { return escape(bytes, true, false); }
std::string escape_terminal_controls(std::string_view text) { return escape(text, false, true); }

}  // namespace Quorix::Encoder::Printable
