// Quorix::Locale::Utils::Fallback: fills a phrase's argument references without any lexicon or
// locale handle, for texts that must be shown when no handle can be made.
//
//   interpolate_variables("Copied [_1] of [_2].", {3, 5})     // "Copied 3 of 5."
//
// [_N], [_-N] and the first argument reference of a method group are filled in; the escapes
// ~[ ~] ~~ ~, are resolved; other groups keep their first field. Never throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::Locale::Utils::Fallback {

std::string interpolate_variables(std::string_view phrase, const std::vector<Value>& args);

}  // namespace Quorix::Locale::Utils::Fallback
