// Quorix::Encoder::Punycode (stand-in): internationalised domain names in their ASCII form
// (RFC 3492 punycode, label by label, with the "xn--" prefix).
//
//   punycode_encode_str("bücher.example")      // "xn--bcher-kva.example"
//   punycode_decode_str("xn--bcher-kva.example")  // "bücher.example"
//
// Labels that are plain ASCII pass unchanged. Text that is not valid UTF-8 (encoding) or not
// valid punycode (decoding) throws std::runtime_error.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::Encoder::Punycode {

std::string punycode_encode_str(std::string_view text);
std::string punycode_decode_str(std::string_view text);

}  // namespace Quorix::Encoder::Punycode
