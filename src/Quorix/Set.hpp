// Quorix::Set: difference and intersection of lists of texts, keeping the first list's order
// and its duplicates.
//
//   Quorix::Set::difference({"a", "b", "a", "c"}, {{"a"}, {"x", "c"}});   // {"b"}
//   Quorix::Set::intersection({"a", "b", "a"}, {"a"});                  // {"a", "a"}
#pragma once

#include <string>
#include <vector>

namespace Quorix::Set {

std::vector<std::string> difference(const std::vector<std::string>& list,
                                    const std::vector<std::vector<std::string>>& others);
std::vector<std::string> intersection(const std::vector<std::string>& list, const std::vector<std::string>& other);

}  // namespace Quorix::Set
