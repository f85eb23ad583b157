// Quorix::Security::Authn::APIToken::brelmont: the token object of the administration service
// (stand-in for the product's class).
//
// Its rights semantics: a record without an acls list, or whose list holds the super right
// "all", has full access and leaves the caller's map as it is. Otherwise the map keeps exactly
// the rights the token lists and the caller holds; a caller whose map grants "all" holds every
// right, so a restricted token of the superuser keeps the rights it names, and "all" itself
// becomes false.
#pragma once

#include <memory>
#include <string_view>

#include "Quorix/Security/Authn/APIToken/Object.hpp"

namespace Quorix::Security::Authn::APIToken {

class brelmont final : public Object {
 public:
  static constexpr std::string_view SERVICE_NAME = "brelmont";

  using Object::Object;
  static std::unique_ptr<Object> create(Value record);

  void filter_acls(Value& acl_map) const override;
};

}  // namespace Quorix::Security::Authn::APIToken
