// Quorix::Hash (stand-in for the product's module): a short, fast, file-name-safe digest.
//
//   std::string name = Quorix::Hash::get_fastest_hash(long_component);   // 32 hex characters
#pragma once

#include <string>
#include <string_view>

namespace Quorix::Hash {

std::string get_fastest_hash(std::string_view text);

}  // namespace Quorix::Hash
