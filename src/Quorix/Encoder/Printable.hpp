// Quorix::Encoder::Printable: text from outside (a peer's answer, a signed claim, a header)
// made safe to put into a message, a log line or a terminal.
//
//   log("the key “" + Quorix::Encoder::Printable::escape_controls(kid) + "” is unknown");
//
// escape_controls writes every control character (0x00-0x1F, 0x7F, and U+0080-U+009F in
// UTF-8), the line and paragraph separators U+2028 and U+2029, every byte that is not part of
// well-formed UTF-8, and the backslash as \xNN (two upper-case hexadecimal digits, one escape
// per byte), so that such a text can neither end a log line, start a forged one, nor send
// escape sequences to a terminal, and an escape in the input cannot pass for one of ours. Other
// text (well-formed UTF-8 included) stays as it is. escape_nonprintable writes every byte from
// 0x80 up that way, for bytes that need not be text at all. escape_terminal_controls leaves the
// tab and the backslash alone: for our own multi-line texts (the logger's entries), where only
// what could act on a terminal or end a line must go. Nothing fails.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::Encoder::Printable {

std::string escape_controls(std::string_view text);
std::string escape_nonprintable(std::string_view bytes);
std::string escape_terminal_controls(std::string_view text);

}  // namespace Quorix::Encoder::Printable
