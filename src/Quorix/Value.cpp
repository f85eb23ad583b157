#include "Quorix/Value.hpp"

namespace Quorix {

bool truth(const Value& v) noexcept {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return false;
    case Value::value_t::boolean:
      return v.get<bool>();
    case Value::value_t::number_integer:
      return v.get<std::int64_t>() != 0;
    case Value::value_t::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case Value::value_t::number_float:
      return v.get<double>() != 0.0;
    case Value::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      return !(s.empty() || s == "0");
    }
    default:
      return true;
  }
}

std::string text(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return {};
    case Value::value_t::boolean:
      return v.get<bool>() ? "1" : "";
    case Value::value_t::string:
      return v.get<std::string>();
    default:
      return v.dump(-1, ' ', false, Value::error_handler_t::ignore);
  }
}

const Value& member(const Value& v, std::string_view key) noexcept {
  static const Value null_value;
  if (!v.is_object()) return null_value;
  auto it = v.find(key);
  return it == v.end() ? null_value : *it;
}

}  // namespace Quorix
