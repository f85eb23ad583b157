// Quorix::Security::Authn::APITokens: the API token store of one user for one service (read
// side). Each token is kept only as a record under the SHA-512 digest of its secret; the secret
// itself is never stored.
//
//   Quorix::Security::Authn::APITokens::brelmont store({{"user", "root"}});
//   if (auto token = store.verify_token(secret)) ...     // live, and REMOTE_ADDR whitelisted
//   auto t = store.get_token_details_by_name("backup");  // nullptr when there is none
//   for (auto& [hash, token] : store.read_tokens()) ...
//
// Files: <TOKENS_DIR_>/<service>/<user>.json, one JSON object whose "tokens" member maps token
// hash (128 lower-case hex digits) to record {name, create_time, expires_at, whitelist_ips,
// acls}. Other top-level members are kept by writers. The file is read once, when the store is
// built, without a lock; a missing or empty file holds no tokens.
//
// Errors: a missing "user" option throws Exception::MissingParameter; a user name that could
// leave the service directory ("", ".", "..", or holding "/" or NUL) throws
// Exception::InvalidUsername; a token file that is not JSON, or is JSON of the wrong shape,
// throws from the constructor. Lookups of unknown or expired secrets and names return nullptr.
//
// Derived classes (a service's store, the writers) construct the base with their service name
// and call _init() as the last step of the most-derived constructor, so that an overriding
// _create_transaction takes effect.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Security/Authn/APIToken/Object.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Transaction::File {
class JSONReader;
}

namespace Quorix::Security::Authn {

// The store's base directory (31 characters).
inline constexpr std::string_view TOKENS_DIR_ = "/var/quorix/authn/api_tokens_v2";

class APITokens {
 public:
  class brelmont;
  class Validate;  // Quorix/Security/Authn/APITokens/Validate.hpp
  class Write;     // Quorix/Security/Authn/APITokens/Write.hpp

  using Token = APIToken::Object;
  using TokenPtr = std::unique_ptr<Token>;

  virtual ~APITokens();
  APITokens(const APITokens&) = delete;
  APITokens& operator=(const APITokens&) = delete;

  // The live token of this secret, or nullptr (none, or expired: expires_at true and before now).
  TokenPtr look_up_by_token(std::string_view secret);
  // look_up_by_token, and the request's client address (REMOTE_ADDR) must pass the token's
  // whitelist.
  TokenPtr verify_token(std::string_view secret);
  // The first token of this name, expired or not, or nullptr.
  TokenPtr get_token_details_by_name(std::string_view name);
  // Token hash to token object for every record.
  std::map<std::string, TokenPtr> read_tokens();

  const std::string& _username() const noexcept { return username_; }
  const std::string& _service_name() const noexcept { return service_; }
  std::string _base_dir() const { return _base_dir(service_); }
  std::string _get_filename(std::string_view user) const { return _get_filename(service_, user); }
  // The service's token object class, looked up once per process and service.
  APIToken::Factory _token_object_class() const;

  // Class-level helpers, by service name.
  static std::string _base_dir(std::string_view service);
  // Throws Exception::InvalidUsername for a user name that could leave the directory.
  static std::string _get_filename(std::string_view service, std::string_view user);
  // Users that have a token file, in the directory's order; none when the directory is missing.
  static std::vector<std::string> list_users(std::string_view service);
  // Modification time of the user's token file, or nullopt when it does not exist.
  static std::optional<std::int64_t> get_user_mtime(std::string_view service, std::string_view user);

  // The digest under which a secret's record is kept: SHA-512, 128 lower-case hex digits.
  static std::string token_hash(std::string_view secret);
  // Whether a client address passes a whitelist (nullopt: unrestricted).
  static bool _remote_ip_allowed(std::string_view remote_address,
                                 const std::optional<std::vector<std::string>>& whitelist);
  // Refuses ("", ".", "..", "/" or NUL inside) with Exception::InvalidUsername.
  static void validate_username(std::string_view user);

  // The current time in Unix seconds; tests replace it.
  static std::function<std::int64_t()>& clock();

 protected:
  // Takes "user" out of the options (MissingParameter when absent).
  APITokens(Value options, std::string_view service_name);
  // Opens the user's token file; the most-derived constructor calls it last.
  void _init();

  // Opens the transaction on the user's token file: the reader loads it at once.
  virtual void _create_transaction(const std::string& user);
  // The content the transaction holds (null for a missing or empty file).
  virtual Value _transaction_get_data();

  // The decoded content: cached; an empty map when the file holds nothing.
  Value& _read_data();

  Value _data;  // cached content, null until read

 private:
  std::string username_;
  std::string service_;
  std::unique_ptr<Transaction::File::JSONReader> reader_;
  std::string read_error_;
};

// The store of the administration service.
class APITokens::brelmont : public virtual APITokens {
 public:
  static constexpr std::string_view SERVICE_NAME_ = "brelmont";

  explicit brelmont(Value options);

  static std::vector<std::string> list_users() { return APITokens::list_users(SERVICE_NAME_); }
  static std::optional<std::int64_t> get_user_mtime(std::string_view user) {
    return APITokens::get_user_mtime(SERVICE_NAME_, user);
  }

 protected:
  // For derived classes that call _init() themselves.
  struct DeferInit {};
  brelmont(Value options, DeferInit);
};

}  // namespace Quorix::Security::Authn
