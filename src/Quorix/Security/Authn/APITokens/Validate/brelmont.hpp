// Quorix::Security::Authn::APITokens::Validate::brelmont: the token validator of the
// administration service. Its own part is "acls"; the access-right names in it are checked by
// the token API (Brelmont::API::V1::Tokens), which knows the caller's rights.
//
//   Quorix::Security::Authn::APITokens::Validate::brelmont{}.validate_creation(options);
#pragma once

#include "Quorix/Security/Authn/APITokens/Validate.hpp"

namespace Quorix::Security::Authn {

class APITokens::Validate::brelmont final : public APITokens::Validate {
 public:
  brelmont() = default;
  static const brelmont& instance();

 protected:
  std::vector<std::string> NON_NAME_TOKEN_PARTS_() const override { return {"acls"}; }
  void _validate_service_parts(const Value&) const override {}
  Exception _err_no_update() const override;
};

}  // namespace Quorix::Security::Authn
