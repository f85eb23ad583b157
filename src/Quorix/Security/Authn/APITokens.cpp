/*
 * Reads one user's token map for one service and answers lookups by secret, by name or for the
 * whole map. A secret is hashed with the digest that keys the map, and the record found is wrapped
 * in the service's token object. Construction only notes the user and service; _init() then opens
 * the file, and the first lookup moves the decoded content into a cache that later lookups share.
 */
#include "Quorix/Security/Authn/APITokens.hpp"

#include <dirent.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/IP/Network.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/Transaction/File/JSONReader.hpp"

namespace Quorix::Security::Authn {

// Returns a reference to the one clock of the process, so assigning to it changes the time for
// expiry checks everywhere.
std::function<std::int64_t()>& APITokens::clock() {
  static std::function<std::int64_t()> now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  return now;
}

APITokens::~APITokens() = default;

APITokens::APITokens(Value options, std::string_view service_name) : service_(service_name) {
  Value user = options.is_object() && options.contains("user") ? options["user"] : Value(nullptr);
  if (options.is_object()) options.erase("user");
  // An empty name passes here and is refused by validate_username when the file path is built.
  if (user.is_null()) throw Exception::MissingParameter("Provide the “[_1]” parameter.", {"user"}, {{"name", "user"}});
  username_ = Quorix::text(user);
}

void APITokens::_init() { _create_transaction(username_); }

void APITokens::_create_transaction(const std::string& user) {
  reader_ =
      std::make_unique<Transaction::File::JSONReader>(Transaction::File::ReaderOptions{.path = _get_filename(user)});
}

// The reader is read once and the store caches what it gives, so its data can move.
Value APITokens::_transaction_get_data() { return reader_ ? std::move(reader_->get_data()) : Value(nullptr); }

Value& APITokens::_read_data() {
  if (_data.is_object()) return _data;
  // The failed read has already moved the data out of the reader, so a second try could take the
  // leftover for an empty store. The remembered text makes each later call fail the same way.
  if (!read_error_.empty()) throw std::runtime_error(read_error_);
  Value data = _transaction_get_data();
  if (!Quorix::truth(data)) data = Value::object();
  // A file of another shape would make every lookup silently miss and a writer overwrite it.
  if (!data.is_object() || (data.contains("tokens") && !data["tokens"].is_object() && !data["tokens"].is_null())) {
    read_error_ = "The API token file “" + _get_filename(username_) + "” does not hold a map of tokens.";
    throw std::runtime_error(read_error_);
  }
  _data = std::move(data);
  return _data;
}

APIToken::Factory APITokens::_token_object_class() const {
  // One class per service, loaded once for the life of the process.
  static std::map<std::string, APIToken::Factory, std::less<>> loaded;
  // A load that throws leaves no entry in the map, so the next call tries again.
  if (auto it = loaded.find(service_); it != loaded.end()) return it->second;
  LoadModule::load_code_module(std::string(APIToken::MODULE_PREFIX) + service_);
  return loaded.emplace(service_, APIToken::class_for_service(service_)).first->second;
}

APITokens::TokenPtr APITokens::look_up_by_token(std::string_view secret) {
  const Value& tokens = member(_read_data(), "tokens");
  const Value& record = member(tokens, token_hash(secret));
  if (!record.is_object()) return nullptr;
  TokenPtr token = _token_object_class()(record);
  const std::int64_t expires = token->get_expires_at();
  // Zero means no expiry. A token that expires at 1000 is still accepted when the clock reads 1000
  // and refused at 1001.
  if (expires && expires < clock()()) return nullptr;
  return token;
}

APITokens::TokenPtr APITokens::verify_token(std::string_view secret) {
  TokenPtr token = look_up_by_token(secret);
  if (!token) return nullptr;
  const char* remote = std::getenv("REMOTE_ADDR");
  // An unset REMOTE_ADDR becomes an empty address, which is refused even for a token without a
  // whitelist.
  if (!_remote_ip_allowed(remote ? remote : "", token->get_whitelist_ips())) return nullptr;
  return token;
}

APITokens::TokenPtr APITokens::get_token_details_by_name(std::string_view name) {
  // Names are not keys, so the records are walked in the map's order; with duplicate names the
  // first match wins.
  for (const auto& [hash, record] : member(_read_data(), "tokens").items()) {
    if (!record.is_object()) continue;
    const Value& n = member(record, "name");
    if (n.is_string() && n.get_ref<const std::string&>() == name) return _token_object_class()(record);
  }
  return nullptr;
}

std::map<std::string, APITokens::TokenPtr> APITokens::read_tokens() {
  std::map<std::string, TokenPtr> out;
  for (const auto& [hash, record] : member(_read_data(), "tokens").items())
    if (record.is_object()) out.emplace(hash, _token_object_class()(record));
  return out;
}

std::string APITokens::_base_dir(std::string_view service) {
  return std::string(TOKENS_DIR_) + "/" + std::string(service);
}

// The name becomes one path component in _get_filename: a slash or “..” could lead to another
// directory, and a NUL would cut the path short in system calls.
void APITokens::validate_username(std::string_view user) {
  if (user.empty() || user == "." || user == ".." || user.find('/') != std::string_view::npos ||
      user.find('\0') != std::string_view::npos)
    throw Exception::InvalidUsername("“[_1]” is not a valid user name.", {std::string(user)},
                                     {{"user", std::string(user)}});
}

std::string APITokens::_get_filename(std::string_view service, std::string_view user) {
  validate_username(user);
  return _base_dir(service) + "/" + std::string(user) + ".json";
}

std::vector<std::string> APITokens::list_users(std::string_view service) {
  const std::string dir = _base_dir(service);
  std::vector<std::string> users;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    if (errno == ENOENT) return users;
    throw std::runtime_error("The system failed to open the directory “" + dir +
                             "” because of an error: " + std::strerror(errno));
  }
  while (const dirent* e = ::readdir(d)) {
    // The last dot-free run before a final ".json".
    std::string_view name = e->d_name;
    // Six characters are the least that leave something before the five of “.json”: “a.json”
    // passes, a bare “.json” does not.
    if (name.size() < 6 || !name.ends_with(".json")) continue;
    std::string_view stem = name.substr(0, name.size() - 5);
    const auto dot = stem.rfind('.');
    std::string_view user = dot == std::string_view::npos ? stem : stem.substr(dot + 1);
    if (!user.empty()) users.emplace_back(user);
  }
  ::closedir(d);
  return users;
}

std::optional<std::int64_t> APITokens::get_user_mtime(std::string_view service, std::string_view user) {
  const std::string path = _get_filename(service, user);
  try {
    return static_cast<std::int64_t>(Autodie::stat(path).st_mtime);
  } catch (const Exception::IO& e) {
    // Only a file that does not exist counts as no answer; other failures, such as a denied
    // permission, reach the caller.
    if (e.get("errno") == ENOENT) return std::nullopt;
    throw;
  }
}

// The 64 digest bytes become 128 hex digits. Changing the digest or the letter case would make
// stored records unreachable, since the result is their key.
std::string APITokens::token_hash(std::string_view secret) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(secret.data(), secret.size(), md, &len, EVP_sha512(), nullptr);
  return Text::hex_encode({reinterpret_cast<const char*>(md), len});
}

bool APITokens::_remote_ip_allowed(std::string_view remote_address,
                                   const std::optional<std::vector<std::string>>& whitelist) {
  // Tested before the whitelist, so even an unrestricted token needs a client address. A whitelist
  // that is present but empty admits nobody, because the loop below finds no match.
  if (remote_address.empty()) return false;
  if (!whitelist) return true;
  const auto remote = IP::Network::parse(remote_address);
  if (!remote || !remote->is_single_address()) return false;
  for (const auto& entry : *whitelist) {
    const auto net = IP::Network::parse(entry);
    // An entry that cannot be parsed admits nobody but does not stop the remaining entries from
    // being tried.
    if (!net) continue;
    if (net->contains(*remote).value_or(false)) return true;
  }
  return false;
}

// APITokens is a virtual base, so its initializer here takes effect only when this class is the
// most derived; a further derived class has to construct APITokens itself.
APITokens::brelmont::brelmont(Value options) : APITokens(std::move(options), SERVICE_NAME_) { _init(); }

// Leaves the file unopened. A lookup made before _init() would find no reader and cache an empty
// map, which later lookups would then use.
APITokens::brelmont::brelmont(Value options, DeferInit) : APITokens(std::move(options), SERVICE_NAME_) {}

}  // namespace Quorix::Security::Authn
