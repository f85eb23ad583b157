#include "Quorix/Set.hpp"

#include <string_view>
#include <unordered_set>

namespace Quorix::Set {

std::vector<std::string> difference(const std::vector<std::string>& list,
                                    const std::vector<std::vector<std::string>>& others) {
  std::unordered_set<std::string_view> drop;
  for (const auto& o : others) drop.insert(o.begin(), o.end());
  std::vector<std::string> out;
  for (const auto& s : list)
    if (!drop.count(s)) out.push_back(s);
  return out;
}

std::vector<std::string> intersection(const std::vector<std::string>& list, const std::vector<std::string>& other) {
  std::unordered_set<std::string_view> keep(other.begin(), other.end());
  std::vector<std::string> out;
  for (const auto& s : list)
    if (keep.count(s)) out.push_back(s);
  return out;
}

}  // namespace Quorix::Set
