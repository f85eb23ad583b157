// Quorix::Encoder::JSON: one text as a JSON string literal, safe inside a <script> element.
//
//   body += "\"token\":" + Quorix::Encoder::JSON::json_encode_str(token);
//
// " \ / and the control characters with short escapes get them (\" \\ \/ \b \f \n \r \t); the
// other control characters, DEL and '<' become \u00XX. Bytes above ASCII pass unchanged.
// Undefined (null) gives the bare literal null. Nothing fails.
#pragma once

#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Encoder::JSON {

std::string json_encode_str(std::string_view text);
inline std::string json_encode_str(const std::string& text) { return json_encode_str(std::string_view(text)); }
inline std::string json_encode_str(const char* text) { return json_encode_str(std::string_view(text)); }
// A number or other scalar is encoded through its text form.
std::string json_encode_str(const Value& v);

}  // namespace Quorix::Encoder::JSON
