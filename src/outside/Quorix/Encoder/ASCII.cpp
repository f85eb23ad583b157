/*
 * Hands bytes to the shared text helper for hexadecimal output.
 */
#include "Quorix/Encoder/ASCII.hpp"

#include "Quorix/Text.hpp"

namespace Quorix::Encoder::ASCII {

std::string to_hex(std::string_view bytes) { return Text::hex_encode(bytes); }

}  // namespace Quorix::Encoder::ASCII
