// Quorix::Config::ConfigObj (stand-in): the set of feature-configuration drivers. Each driver
// answers named methods; call_all asks every driver and merges the answers, which are maps.
//
//   Quorix::Config::ConfigObj::register_driver("backup", "get_acls", [] { return Value{...}; });
//   Quorix::Value merged = Quorix::Config::ConfigObj().call_all("get_acls");
//
// No driver is registered by default. A driver that throws makes call_all throw.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Config {

class ConfigObj {
 public:
  using Method = std::function<Value()>;

  ConfigObj() = default;

  // The union of every driver's answer to the method (later drivers win on equal keys).
  Value call_all(std::string_view method) const;

  static void register_driver(const std::string& driver, const std::string& method, Method fn);
  static void _reset_drivers();
};

}  // namespace Quorix::Config
