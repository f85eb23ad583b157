#include "Brelmont/ACLS/Cache.hpp"

#include <stdexcept>

namespace Brelmont::ACLS::Cache {

State& _state() {
  static State s;
  return s;
}

std::optional<Pair> load_dynamic_acl_cache_if_current() {
  const State& s = _state();
  if (!s.current || !s.stored) return std::nullopt;
  return s.stored;
}

void write_dynamic_acl_cache(const Quorix::Value& enabled, const Quorix::Value& disabled) {
  State& s = _state();
  ++s.writes;
  if (s.fail_writes) throw std::runtime_error("The dynamic access-right cache could not be written.");
  s.stored = Pair{enabled, disabled};
  s.current = true;
}

}  // namespace Brelmont::ACLS::Cache
