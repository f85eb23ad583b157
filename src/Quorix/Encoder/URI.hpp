// Quorix::Encoder::URI: percent-encoding and decoding of URI components and form fields.
//
//   url += "?name=" + Quorix::Encoder::URI::uri_encode_str(name);   // RFC 3986 unreserved kept
//   std::string field = Quorix::Encoder::URI::uri_decode_str(raw);  // '+' is a blank first
//   std::string p = Quorix::Encoder::URI::uri_encode_dirstr(path);  // each piece, '/' kept
//
// Nothing fails: a '%' not followed by two hexadecimal digits stays as it is. The Value forms
// keep undefined (null) as undefined and encode a number as its text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Encoder::URI {

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case digits).
std::string uri_encode_str(std::string_view text);
inline std::string uri_encode_str(const std::string& text) { return uri_encode_str(std::string_view(text)); }
inline std::string uri_encode_str(const char* text) { return uri_encode_str(std::string_view(text)); }
Value uri_encode_str(const Value& v);

// Form decoding: '+' becomes a blank, then %XX becomes its byte.
std::string uri_decode_str(std::string_view text);
inline std::string uri_decode_str(const std::string& text) { return uri_decode_str(std::string_view(text)); }
inline std::string uri_decode_str(const char* text) { return uri_decode_str(std::string_view(text)); }
std::optional<std::string> uri_decode_str(const Value& v);

// Only %XX decoding; '+' stays.
std::string uri_decode_str_noform(std::string_view text);
inline std::string uri_decode_str_noform(const std::string& text) {
  return uri_decode_str_noform(std::string_view(text));
}
inline std::string uri_decode_str_noform(const char* text) { return uri_decode_str_noform(std::string_view(text)); }
std::optional<std::string> uri_decode_str_noform(const Value& v);

// Each '/'-separated piece encoded, joined by '/'. Empty pieces at the end are dropped (a
// trailing '/' is lost); a leading '/' and doubled '/' inside are kept.
std::string uri_encode_dirstr(std::string_view path);

// The one percent-encoder: every byte other than an ASCII letter or digit and the characters in
// keep becomes %XX (upper-case digits). uri_encode_str is percent_encode(text, UNRESERVED).
inline constexpr std::string_view UNRESERVED = "-._~";
std::string percent_encode(std::string_view text, std::string_view keep);

// The implementations behind uri_encode_str and uri_decode_str, and a pattern-based decoder with
// the same results (kept to check the fast one against).
std::string _uri_encode_str_fast(std::string_view text);
std::string _uri_decode_str_fast(std::string_view text);
std::string _uri_decode_str_slow(std::string_view text);

}  // namespace Quorix::Encoder::URI
