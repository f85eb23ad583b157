#include "Quorix/WPDashboard/LinkState.hpp"

#include <limits>
#include <string_view>

namespace Quorix::WPDashboard {

namespace {

// The stored names of the text members: the one place they are spelt.
struct TextMember {
  std::string_view name;
  std::optional<std::string> LinkState::*member;
};
constexpr TextMember TEXT_MEMBERS[] = {
    {"token_name", &LinkState::token_name},
    {"server_guid", &LinkState::server_guid},
    {"account", &LinkState::account},
    {"connection_type", &LinkState::connection_type},
};
constexpr std::string_view CONNECTED_AT = "connected_at";

bool fits_seconds(const Value& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return true;
  return v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max();
}

}  // namespace

LinkState LinkState::from_json(const Value& object) {
  LinkState state;
  if (!object.is_object()) return state;
  state.kept = object;
  for (const auto& [name, member] : TEXT_MEMBERS) {
    auto it = state.kept.find(name);
    if (it == state.kept.end() || !it->is_string()) continue;
    state.*member = it->get<std::string>();
    state.kept.erase(it);
  }
  if (auto it = state.kept.find(CONNECTED_AT); it != state.kept.end() && fits_seconds(*it)) {
    state.connected_at = it->get<std::int64_t>();
    state.kept.erase(it);
  }
  return state;
}

Value LinkState::to_json() const {
  Value object = kept.is_object() ? kept : Value::object();
  for (const auto& [name, member] : TEXT_MEMBERS)
    if (this->*member) object[name] = *(this->*member);
  if (connected_at) object[CONNECTED_AT] = *connected_at;
  return object;
}

std::string LinkState::text_of(const std::optional<std::string> LinkState::*member) const {
  if (this->*member) return *(this->*member);
  for (const auto& [name, m] : TEXT_MEMBERS)
    if (m == member) return Quorix::text(Quorix::member(kept, name));
  return "";
}

Value LinkState::connected_at_as_stored() const {
  if (connected_at) return *connected_at;
  return Quorix::member(kept, CONNECTED_AT);
}

}  // namespace Quorix::WPDashboard
