// Quorix::Encoder::Tiny::Rare: the seldom-needed escapers behind Quorix::Encoder::Tiny.
// Stand-in for the product module of that name, which ships outside this program.
//
//   std::string css = Quorix::Encoder::Tiny::Rare::css_encode_str(value);
//
// css_encode_str escapes a text so that it stays one token inside a CSS identifier or a quoted
// CSS string: ASCII letters and digits and bytes of multi-byte UTF-8 characters pass, every
// other byte becomes a backslash, its code in hexadecimal and one blank (the blank ends the
// escape, so a following hexadecimal digit is not swallowed). NUL, which CSS cannot carry,
// becomes the replacement character. Nothing fails.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::Encoder::Tiny::Rare {

std::string css_encode_str(std::string_view text);

}  // namespace Quorix::Encoder::Tiny::Rare
