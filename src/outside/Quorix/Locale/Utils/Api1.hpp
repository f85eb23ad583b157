// Quorix::Locale::Utils::Api1 (stand-in): the legacy API's maketext call.
//
//   _api1_maketext({"Hello, [_1].", name})   // the phrase in the reader's language
//
// The first argument is the phrase, the others its arguments; those are outside text and are
// encoded for the handle's output context before they go into the phrase. No phrase gives the
// empty text. Errors of the phrase pass to the caller.
#pragma once

#include <string>
#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::Locale::Utils::Api1 {

std::string _api1_maketext(const std::vector<Value>& args);

}  // namespace Quorix::Locale::Utils::Api1
