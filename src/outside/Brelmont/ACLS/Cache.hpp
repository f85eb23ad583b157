// Brelmont::ACLS::Cache (stand-in): a cache of the pair (enabled, disabled) of dynamic access
// rights, so that the drivers need not be asked on every request.
//
//   if (auto pair = Brelmont::ACLS::Cache::load_dynamic_acl_cache_if_current()) ... use it
//   Brelmont::ACLS::Cache::write_dynamic_acl_cache(enabled, disabled);   // may throw
//
// The stand-in keeps the pair in the process; _state() lets tools and tests mark it stale or
// make writes fail.
#pragma once

#include <optional>
#include <utility>

#include "Quorix/Value.hpp"

namespace Brelmont::ACLS::Cache {

using Pair = std::pair<Quorix::Value, Quorix::Value>;

// The cached pair while it is current, else nullopt.
std::optional<Pair> load_dynamic_acl_cache_if_current();
void write_dynamic_acl_cache(const Quorix::Value& enabled, const Quorix::Value& disabled);

struct State {
  std::optional<Pair> stored;
  bool current = true;
  bool fail_writes = false;
  int writes = 0;
};
State& _state();

}  // namespace Brelmont::ACLS::Cache
