/*
 * Turns a list of flag names into one OR-ed number, trying a cache of whole lists, then one of
 * single names, before the constants table.
 */
#include "Quorix/Fcntl.hpp"

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "Quorix/Fcntl/Constants.hpp"

namespace Quorix::Fcntl {

int or_flags(const std::vector<std::string_view>& names) {
  static std::unordered_map<std::string, int> by_list;
  static std::unordered_map<std::string, int> by_name;
  std::string key;
  // The key keeps the order, so the same names reordered make a second entry.
  for (auto n : names) {
    if (!key.empty()) key += '|';
    key += n;
  }
  if (auto it = by_list.find(key); it != by_list.end()) return it->second;
  int value = 0;
  for (auto n : names) {
    std::string name(n);
    auto it = by_name.find(name);
    if (it == by_name.end()) {
      auto v = Constants::lookup(name);
      // Thrown before by_list is filled, so a failing list is not cached, though names already
      // resolved stay in by_name.
      if (!v) throw std::runtime_error("“" + name + "” is not a known open, lock or file-mode flag.");
      it = by_name.emplace(name, *v).first;
    }
    value |= it->second;
  }
  by_list.emplace(std::move(key), value);
  return value;
}

}  // namespace Quorix::Fcntl
