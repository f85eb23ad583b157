#include "Quorix/Security/Authn/APIToken/Object.hpp"

#include "Quorix/Exception.hpp"
#include "Quorix/Security/Authn/APIToken/brelmont.hpp"

namespace Quorix::Security::Authn::APIToken {

Object::Object(Value record) : record_(std::move(record)) {
  if (!record_.is_object()) record_ = Value::object();
  name_ = text(member(record_, "name"));
}

std::int64_t Object::get_expires_at() const {
  const Value& v = member(record_, "expires_at");
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number()) return static_cast<std::int64_t>(v.get<double>());
  if (v.is_string()) {
    // A hand-edited file may hold the number as text; anything unreadable never expires
    // early but is not trusted either: treat it as expired long ago.
    const std::string& s = v.get_ref<const std::string&>();
    if (s.empty()) return 0;
    try {
      std::size_t used = 0;
      long long n = std::stoll(s, &used);
      return used == s.size() ? n : 1;
    } catch (const std::exception&) {
      return 1;
    }
  }
  return truth(v) ? 1 : 0;
}

std::optional<std::vector<std::string>> Object::get_whitelist_ips() const {
  const Value& v = member(record_, "whitelist_ips");
  if (!truth(v)) return std::nullopt;
  std::vector<std::string> out;
  if (v.is_array()) {
    for (const auto& e : v) out.push_back(text(e));
  } else {
    out.push_back(text(v));
  }
  return out;
}

bool Object::has_full_access() const {
  const Value& acls = member(record_, "acls");
  if (!acls.is_array()) return true;
  for (const auto& a : acls)
    if (a.is_string() && a.get_ref<const std::string&>() == "all") return true;
  return false;
}

Value Object::export_() const {
  Value out = Value::object();
  out["name"] = name_;
  out["create_time"] = member(record_, "create_time");
  const Value& exp = member(record_, "expires_at");
  out["expires_at"] = truth(exp) ? exp : Value(nullptr);
  out["has_full_access"] = has_full_access() ? 1 : 0;
  for (const char* key : {"acls", "whitelist_ips"})
    if (record_.contains(key) && !record_[key].is_null()) out[key] = record_[key];
  return out;
}

Factory class_for_service(std::string_view service) {
  if (service == brelmont::SERVICE_NAME) return &brelmont::create;
  throw Exception::ModuleLoadFailure("The system could not load the API token class for the service “[_1]”.",
                                     {std::string(service)}, {{"module", std::string(service)}});
}

}  // namespace Quorix::Security::Authn::APIToken
