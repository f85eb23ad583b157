#include "Quorix/Security/Authn/APIToken/brelmont.hpp"

#include <set>
#include <string>

namespace Quorix::Security::Authn::APIToken {

std::unique_ptr<Object> brelmont::create(Value record) { return std::make_unique<brelmont>(std::move(record)); }

void brelmont::filter_acls(Value& acl_map) const {
  if (!acl_map.is_object() || has_full_access()) return;
  std::set<std::string> granted;
  for (const auto& a : member(record_, "acls"))
    if (a.is_string()) granted.insert(a.get<std::string>());

  const bool caller_has_all = truth(member(acl_map, "all"));
  for (auto it = acl_map.begin(); it != acl_map.end(); ++it) {
    const bool keep = granted.count(it.key()) && (caller_has_all || truth(it.value()));
    if (!keep) it.value() = 0;
  }
  // The superuser's map names "all" rather than each right: add the named ones it lacks.
  if (caller_has_all)
    for (const auto& name : granted) acl_map[name] = 1;
}

}  // namespace Quorix::Security::Authn::APIToken
