// Quorix::Security::Authn::APIToken::Object: the object through which readers see one stored API
// token record (stand-in for the product's token object classes, one class per service).
//
//   auto make = Quorix::Security::Authn::APIToken::class_for_service("brelmont");
//   std::unique_ptr<Object> token = make(record);   // record: name, create_time, acls, ...
//   if (auto exp = token->get_expires_at(); exp && exp < now) ... expired
//   token->filter_acls(acl_map);                    // narrows the map in place
//
// A token object is built afresh from the record on every lookup and never writes back.
// class_for_service throws Exception::ModuleLoadFailure for a service that has no class.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::Security::Authn::APIToken {

// A service's token object class is the module of this prefix followed by the service name.
inline constexpr std::string_view MODULE_PREFIX = "Quorix::Security::Authn::APIToken::";

class Object {
 public:
  explicit Object(Value record);
  virtual ~Object() = default;

  // The expiry in Unix seconds, or 0 when the token never expires (null, 0 or absent).
  std::int64_t get_expires_at() const;
  // The permitted client addresses and networks, or nullopt when the token is not restricted.
  std::optional<std::vector<std::string>> get_whitelist_ips() const;
  // True when the token carries no access-right restriction of its own.
  virtual bool has_full_access() const;
  // Narrows the caller's map (right name to true or false) to what the token permits; never
  // grants a right the map did not grant.
  virtual void filter_acls(Value& acl_map) const = 0;
  // The token's public details: name, create_time, expires_at, has_full_access, and acls and
  // whitelist_ips when the record has them. The secret's digest is not part of them.
  virtual Value export_() const;

  const std::string& name() const noexcept { return name_; }
  const Value& record() const noexcept { return record_; }

 protected:
  Value record_;
  std::string name_;
};

using Factory = std::unique_ptr<Object> (*)(Value record);

// The token object class of a service; ModuleLoadFailure when there is none.
Factory class_for_service(std::string_view service);

}  // namespace Quorix::Security::Authn::APIToken
