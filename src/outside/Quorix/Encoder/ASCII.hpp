// Quorix::Encoder::ASCII (stand-in for the product's module): bytes shown as hexadecimal text,
// for messages about data that cannot be shown as it is.
//
//   Quorix::Encoder::ASCII::to_hex("\xc3\x28");   // "c328"
#pragma once

#include <string>
#include <string_view>

namespace Quorix::Encoder::ASCII {

std::string to_hex(std::string_view bytes);

}  // namespace Quorix::Encoder::ASCII
