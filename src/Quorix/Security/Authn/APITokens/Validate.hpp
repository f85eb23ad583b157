// Quorix::Security::Authn::APITokens::Validate: the checks a token creation or update must pass
// before the token writer touches the token file.
//
//   using V = Quorix::Security::Authn::APITokens::Validate;
//   const V& v = V::for_service("brelmont");           // or APITokens::Validate::brelmont{}
//   v.validate_creation({{"name", "backup"}, {"expires_at", 0}});
//   v.validate_update({{"name", "backup"}, {"new_name", "nightly"}});
//
// A creation needs "name" and may hold the non-name parts (NON_NAME_TOKEN_PARTS: expires_at,
// whitelist_ips, then the service's own parts); an update may also hold "new_name" and must
// change something. Rules run in ascending order of the part name and only for parts whose
// value is not null: expires_at (a Unix time not in the past; 0 is "never"), name and new_name
// (1 to MAX_LENGTH characters of a-z, A-Z, 0-9, "_" and "-"), whitelist_ips (at most
// MAX_WHITELIST_ENTRIES addresses or CIDR networks). The service's hook runs last.
//
// Every rule throws at the first failure: Exception::MissingParameters (required parts absent
// or empty, metadata "names"), Exception::InvalidParameters (unknown parts, a plain message),
// Exception::InvalidParameter (name, expiry, whitelist, address), a Quorix::Exception of the
// root class for an update that changes nothing, and the epoch check's own exception.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Exception.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Security::Authn {

class APITokens::Validate {
 public:
  class brelmont;  // Quorix/Security/Authn/APITokens/Validate/brelmont.hpp

  static constexpr std::size_t MAX_LENGTH = 50;
  static constexpr std::size_t MAX_WHITELIST_ENTRIES = 100;
  // The number of permitted name characters, and how the error message describes them.
  static constexpr std::size_t NAME_ALLOWED_CHAR_COUNT = 64;
  static const std::vector<std::string>& NAME_ALLOWED_CHARS_();
  // The module-name prefix of the services' validators (46 characters).
  static constexpr std::string_view MODULE_PREFIX = "Quorix::Security::Authn::APITokens::Validate::";

  virtual ~Validate() = default;

  // The validator of a service; Exception::ModuleLoadFailure when the service has none.
  static const Validate& for_service(std::string_view service);

  // expires_at, whitelist_ips, then NON_NAME_TOKEN_PARTS_.
  std::vector<std::string> NON_NAME_TOKEN_PARTS() const;

  void validate_creation(const Value& options) const;
  void validate_update(const Value& options) const;

  struct Settings {
    std::vector<std::string> required_parts;
    std::vector<std::string> optional_parts;
  };
  void _validate_common(const Value& options, const Settings& settings) const;

  static void _validate_token_name(const Value& name);
  static void _validate_expires_at(const Value& expires_at);
  static void _validate_whitelist_ips(const Value& whitelist);
  static void _validate_ip_or_range(const Value& entry);

 protected:
  Validate() = default;
  // The service's own parts of a token record.
  virtual std::vector<std::string> NON_NAME_TOKEN_PARTS_() const = 0;
  // Service checks, run after every other rule.
  virtual void _validate_service_parts(const Value& options) const = 0;
  // The error of an update that would change nothing.
  virtual Exception _err_no_update() const = 0;
};

}  // namespace Quorix::Security::Authn
