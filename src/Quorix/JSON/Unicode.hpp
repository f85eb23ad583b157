// Quorix::JSON::Unicode: turns the JSON Unicode escapes of a document into the UTF-8 bytes of
// their code points before the document is parsed, so that text written as escapes and text
// written literally come out of the parser as the same bytes.
//
//   std::string doc = R"(["caf\u00e9", "\ud83d\ude00"])";
//   Quorix::JSON::Unicode::replace_unicode_escapes_with_utf8(doc);  // 2 replacements
//   // doc now holds the bytes ["café", "😀"]
//
// Only escapes inside JSON strings are escapes: an escaped backslash followed by "u0041" stays
// the six characters \u0041. Escapes of control characters (below U+0020), of the double quote
// and of the backslash are left for the parser, since their bytes would change the document's
// structure. A surrogate pair becomes one code point.
//
// A tail surrogate without a lead before it, or a lead surrogate not followed at once by a tail
// surrogate, throws a plain error text (std::runtime_error) and leaves the text unchanged.
#pragma once

#include <cstddef>
#include <string>

namespace Quorix::JSON::Unicode {

inline constexpr unsigned BACKSLASH_ORD_ = 92;
inline constexpr unsigned DOUBLE_QUOTE_ORD_ = 34;
inline constexpr unsigned LEAD_SURROGATE_MIN_ = 0xD800;
inline constexpr unsigned TAIL_SURROGATE_MIN_ = 0xDC00;
inline constexpr unsigned SURROGATE_MASK_ = 0xFC00;

// Rewrites the escapes in place; returns how many escapes were replaced.
std::size_t replace_unicode_escapes_with_utf8(std::string& text);

// Appends the UTF-8 encoding of code point cp (at most U+10FFFF) to out.
void append_utf8(std::string& out, unsigned cp);

}  // namespace Quorix::JSON::Unicode
