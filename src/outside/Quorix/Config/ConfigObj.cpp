#include "Quorix/Config/ConfigObj.hpp"

#include <map>

namespace Quorix::Config {

namespace {
std::map<std::string, std::map<std::string, ConfigObj::Method, std::less<>>>& drivers() {
  static std::map<std::string, std::map<std::string, ConfigObj::Method, std::less<>>> d;
  return d;
}
}  // namespace

Value ConfigObj::call_all(std::string_view method) const {
  Value out = Value::object();
  for (const auto& [name, methods] : drivers()) {
    auto it = methods.find(method);
    if (it == methods.end()) continue;
    Value answer = it->second();
    if (answer.is_object())
      for (auto& [k, v] : answer.items()) out[k] = v;
  }
  return out;
}

void ConfigObj::register_driver(const std::string& driver, const std::string& method, Method fn) {
  drivers()[driver][method] = std::move(fn);
}

void ConfigObj::_reset_drivers() { drivers().clear(); }

}  // namespace Quorix::Config
