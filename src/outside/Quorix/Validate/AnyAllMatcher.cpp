/*
 * Evaluates a rule recursively: a nested map calls match again with the same test, and the loop
 * stops at the first item that settles the result.
 */
#include "Quorix/Validate/AnyAllMatcher.hpp"

#include <stdexcept>

namespace Quorix::Validate::AnyAllMatcher {

bool match(const Value& rule, const std::function<bool(const Value&)>& test) {
  const Value& items = member(rule, "items");
  if (!items.is_array()) throw std::runtime_error("A matching rule needs a list of items: " + rule.dump());
  const Value& how = member(rule, "match");
  const std::string mode = how.is_null() ? "any" : text(how);
  if (mode != "any" && mode != "all") throw std::runtime_error("Unknown matching mode: " + mode);
  const bool all = mode == "all";
  for (const auto& item : items) {
    const bool hit = item.is_object() ? match(item, test) : test(item);
    if (all && !hit) return false;
    if (!all && hit) return true;
  }
  // No item settled it: under "all" none missed, under "any" none hit.
  return all;
}

}  // namespace Quorix::Validate::AnyAllMatcher
