// Quorix::Validate::AnyAllMatcher (stand-in): combines a rule's items with any/all semantics.
//
//   bool ok = Quorix::Validate::AnyAllMatcher::match(
//       {{"match", "all"}, {"items", {"MAILNODE", {{"items", {"DNSNODE", "STANDARD"}}}}}}, test);
//
// A rule is a map with "items" (a list) and "match": "any" (the default) or "all". An item that
// is itself a map with "items" is a nested rule; any other item is handed to the test. An empty
// list matches under "all" and not under "any". A rule that is not of this shape, or an unknown
// "match", throws a plain error text.
#pragma once

#include <functional>

#include "Quorix/Value.hpp"

namespace Quorix::Validate::AnyAllMatcher {

bool match(const Value& rule, const std::function<bool(const Value& item)>& test);

}  // namespace Quorix::Validate::AnyAllMatcher
