/*
 * Turns requests to create, import, change or revoke a token into edits of one in-memory record
 * map, which a file transaction later writes out. Creating makes a secret and hashes it, then
 * joins the hash import in _import_token_hash_post_validate, where the name check and the storing
 * happen. The create, import and update paths run the service's validation hook before they touch
 * a record and its normalizing hook afterwards. Each successful edit ends in _set_data, which
 * raises the unsaved flag that save_changes_to_disk clears and the destructor reads. The
 * administration service's hooks stand at the end.
 */
#include "Quorix/Security/Authn/APITokens/Write.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/IP/Network.hpp"
#include "Quorix/Mkdir.hpp"
#include "Quorix/Rand/Get.hpp"
#include "Quorix/Security/Authn/APITokens/Validate.hpp"
#include "Quorix/Security/Authn/APITokens/Validate/brelmont.hpp"
#include "Quorix/Transaction/File/JSON.hpp"

namespace Quorix::Security::Authn {

namespace {

// The two fixed directories above the store's base directory.
constexpr std::string_view PRODUCT_STATE_DIR = "/var/quorix";
constexpr std::string_view AUTHN_DIR = "/var/quorix/authn";

constexpr std::string_view NOT_A_MAP = "Invalid input.";

// Empty text is refused, and so are signs, spaces and decimal points, so "-5" and "1.5" both fail.
bool is_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// Stored times are integers; API arguments arrive as text.
Value as_stored_integer(const Value& v) {
  // Eighteen digits is the bound because any such number fits a 64-bit integer, so std::stoll
  // cannot overflow. "1800000000" becomes the integer 1800000000; longer or non-digit text is
  // returned unchanged.
  if (v.is_string() && is_digits(v.get_ref<const std::string&>()) && v.get_ref<const std::string&>().size() <= 18)
    return std::stoll(v.get_ref<const std::string&>());
  return v;
}

// A record whose name is missing or not text matches no name at all, not even an empty one.
bool name_is(const Value& record, std::string_view name) {
  const Value& n = member(record, "name");
  return n.is_string() && n.get_ref<const std::string&>() == name;
}

}  // namespace

// Holds 10 + 26 = 36 one-character strings, built on first use. _validate_token spells the same
// set as a regular expression, so a change here must be made there too, or freshly made secrets
// would be rejected.
const std::vector<std::string>& APITokens::Write::TOKEN_ALPHABET() {
  static const std::vector<std::string> alphabet = [] {
    std::vector<std::string> a;
    for (char c = '0'; c <= '9'; ++c) a.emplace_back(1, c);
    for (char c = 'A'; c <= 'Z'; ++c) a.emplace_back(1, c);
    return a;
  }();
  return alphabet;
}

// Keeps only a view of the name, so the text behind it must outlive the writer; the destructor
// still reads it.
APITokens::Write::Write(std::string_view class_name) : class_name_(class_name) {}

// By the time this runs the derived part is gone, so the class name comes from the stored view and
// not from a virtual call. Building or logging the message may throw, and an exception leaving a
// destructor would end the program.
APITokens::Write::~Write() {
  if (!needs_save_) return;
  try {
    Debug::log_warn("An API token writer was destroyed with unsaved changes: " + _text_form());
  } catch (...) {
    // A destructor reports; it never throws.
  }
}

std::string APITokens::Write::_text_form() const { return std::string(class_name_) + "(user=" + _username() + ")"; }

// Parents come before children, since each directory needs the one above it. Mode 0711 lets other
// accounts pass through a directory without listing it, while the last entry takes the service's
// own mode, 0700 for the administration service.
std::vector<std::pair<std::string, mode_t>> APITokens::Write::_base_dirspec() const {
  return {{std::string(PRODUCT_STATE_DIR), 0755},
          {std::string(AUTHN_DIR), 0711},
          {std::string(TOKENS_DIR_), 0711},
          {_base_dir(), BASE_DIR_PERMISSIONS_()}};
}

void APITokens::Write::_create_base_dirs() {
  if (TOKENS_DIR_.empty()) throw std::runtime_error("No tokens directory!");
  // Each directory is made with its own mode; one that exists keeps the mode it has.
  for (const auto& [path, mode] : _base_dirspec()) Mkdir::make_missing(path, mode);
}

void APITokens::Write::_create_transaction(const std::string& user) {
  const std::string dir = _base_dir();
  struct stat st {};
  // Only the service directory is tested. If it is there, the chain above it must be too, and the
  // usual case costs a single stat.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) _create_base_dirs();
  txn_ = std::make_unique<Transaction::File::JSON>(Transaction::File::Options{
      .path = _get_filename(user),
      .permissions = TOKEN_FILE_PERMISSIONS_(),
      .ownership = TOKEN_FILE_OWNERSHIP_(),
  });
}

// Gives null until _create_transaction has run, so asking early is no error.
Value APITokens::Write::_transaction_get_data() { return txn_ ? txn_->get_data() : Value(nullptr); }

// Needs an existing transaction. The flag is raised after the hand-over, so a throwing set_data
// does not mark the writer as changed.
void APITokens::Write::_set_data(Value content) {
  txn_->set_data(std::move(content));
  needs_save_ = true;
}

// Returns a reference into the loaded data, so callers edit records in place. Those edits reach
// the transaction only when the caller then passes the data to _set_data.
Value& APITokens::Write::_tokens() {
  Value& data = _read_data();
  Value& tokens = data["tokens"];
  if (!tokens.is_object()) tokens = Value::object();
  return tokens;
}

std::vector<std::string> APITokens::Write::NON_NAME_TOKEN_PARTS_() const {
  return Validate::for_service(_service_name()).NON_NAME_TOKEN_PARTS();
}

// The flag is cleared after the save, so if save_or_die throws, the changes still count as
// unsaved.
bool APITokens::Write::save_changes_to_disk() {
  const bool result = txn_->save_or_die();
  needs_save_ = false;
  return result;
}

Value APITokens::Write::create_token(const Value& options) {
  Value with_secret = options.is_object() ? options : Value(options);
  // Overwrites any "token" the caller supplied; a caller cannot choose the secret through
  // create_token.
  if (with_secret.is_object())
    with_secret["token"] = Rand::Get::getranddata(TOKEN_LENGTH, Rand::Get::Alphabet(TOKEN_ALPHABET()));
  // The record comes back without the secret, which is then added to this returned copy alone. The
  // stored record was already copied into the map and is not affected.
  Value record = _import_token(with_secret);
  record["token"] = with_secret.is_object() ? with_secret["token"] : Value(nullptr);
  return record;
}

// Takes the secret out of the options before validation, because the validator rejects part names
// it does not know. _validate_token must come before token_hash, since it is what guarantees that
// the secret is text.
Value APITokens::Write::_import_token(const Value& options) {
  if (!options.is_object()) throw std::runtime_error(std::string(NOT_A_MAP));
  Value opts = options;
  const Value secret = member(opts, "token");
  opts.erase("token");
  _validate_token(secret);
  _validate_for_create(opts);
  opts["token_hash"] = token_hash(secret.get_ref<const std::string&>());
  return _import_token_hash_post_validate(opts);
}

// regex_match must cover the whole text, so 31 or 33 characters fail just as a lower-case letter
// does. A five-character value is reported as "(5 characters)".
void APITokens::Write::_validate_token(const Value& secret) const {
  static const std::regex pattern("^[0-9A-Z]{" + std::to_string(TOKEN_LENGTH) + "}$");
  if (secret.is_string() && std::regex_match(secret.get_ref<const std::string&>(), pattern)) return;
  // The rejected value is a secret: the message says what is wrong with it, not what it is.
  const std::string shown = secret.is_string()
                                ? "(" + std::to_string(secret.get_ref<const std::string&>().size()) + " characters)"
                                : std::string("(no text)");
  throw Exception::InvalidParameter(
      "The API token value “[_1]” is not valid. An API token must consist of exactly [numf,_2] "
      "characters from the following [numf,_3]-character set: [_4] and [_5].",
      {shown, TOKEN_LENGTH, TOKEN_ALPHABET().size(), std::string(ALPHABET_DESCRIPTIONS[0]),
       std::string(ALPHABET_DESCRIPTIONS[1])});
}

Value APITokens::Write::import_token_hash(const Value& options) {
  if (!options.is_object()) throw std::runtime_error(std::string(NOT_A_MAP));
  Value opts = options;
  // A SHA-512 digest has 512 bits, and at 4 bits per hexadecimal digit that makes 128 digits.
  // Upper-case digits are refused, so one digest cannot be stored under two spellings.
  static const std::regex hash_pattern("^[a-f0-9]{128}$");
  const Value hash = member(opts, "token_hash");
  opts.erase("token_hash");
  if (!hash.is_string() || !std::regex_match(hash.get_ref<const std::string&>(), hash_pattern))
    throw std::runtime_error("The token hash is not valid: " + text(hash));
  const Value create_time = member(opts, "create_time");
  opts.erase("create_time");
  if (!create_time.is_null()) {
    // A floating-point time is replaced by "x" so that it fails the digit test whatever its text
    // form would be.
    const std::string t = create_time.is_number_float() ? std::string("x") : text(create_time);
    // The order matters: std::stoll runs only on text known to be 1 to 18 digits. A time equal to
    // the current one is accepted, a later one is not.
    if (!is_digits(t) || t.size() > 18 || std::stoll(t) > clock()())
      throw std::runtime_error("The token creation time is not valid: " + t);
  }
  _validate_for_create(opts);
  // Passes the full options, not the reduced copy, because the next step reads token_hash and
  // create_time from them.
  return _import_token_hash_post_validate(options);
}

// Expects options that have already passed validation. The name check comes before any edit, so a
// clash leaves the map as it was.
Value APITokens::Write::_import_token_hash_post_validate(const Value& options) {
  const std::string hash = text(member(options, "token_hash"));
  const std::string name = text(member(options, "name"));
  Value& tokens = _tokens();
  // The name is unique in the whole file; replacing the record under the same digest may keep
  // its own name, but may not take the name of another record.
  for (const auto& [other_hash, record] : tokens.items())
    if (other_hash != hash && name_is(record, name))
      throw Exception::EntryAlreadyExists("An API token with the name “[_1]” already exists. Choose another name.",
                                          {name}, {{"name", name}});
  // The record is built afresh from known parts, so other options such as token_hash never enter
  // it. Parts that were not given are set to null here and left to _normalize_token_data.
  Value record = Value::object();
  record["name"] = name;
  const Value& create_time = member(options, "create_time");
  record["create_time"] = create_time.is_null() ? Value(clock()()) : as_stored_integer(create_time);
  for (const auto& part : NON_NAME_TOKEN_PARTS_()) record[part] = member(options, part);
  _normalize_token_data(record);
  tokens[hash] = record;
  _set_data(_data);
  return record;
}

// Options that are not a map are treated as an empty one. Only the first record with the name is
// changed, and the method returns from inside the loop.
Value APITokens::Write::update_token(const Value& options_in) {
  const Value options = options_in.is_object() ? options_in : Value::object();
  const std::string name = text(member(options, "name"));
  Value& tokens = _tokens();
  for (auto& [hash, record] : tokens.items()) {
    if (!name_is(record, name)) continue;
    _validate_for_update(record, options);
    const Value& new_name = member(options, "new_name");
    // Giving the current name as the new name is no rename and skips the clash check. Otherwise
    // the target differs from this record's name, so a match in the inner loop must be another
    // record.
    if (!new_name.is_null() && text(new_name) != name) {
      const std::string target = text(new_name);
      for (const auto& [other_hash, other] : tokens.items())
        if (name_is(other, target))
          throw Exception::EntryAlreadyExists("An API token with the name “[_1]” already exists.", {target},
                                              {{"name", target}});
      record["name"] = target;
    }
    // Tests for presence, not for a value: a part left out stays as it is, while a part given as
    // null overwrites the old one and so clears it.
    for (const auto& part : NON_NAME_TOKEN_PARTS_())
      if (options.contains(part)) record[part] = options[part];
    _normalize_token_data(record);
    Value changed = record;
    _set_data(_data);
    return changed;
  }
  throw Exception::InvalidParameter("There is no API token with the name “[_1]”.", {name}, {{"name", name}});
}

int APITokens::Write::revoke_token(std::string_view name) {
  Value& tokens = _tokens();
  for (auto it = tokens.begin(); it != tokens.end(); ++it) {
    if (!name_is(*it, name)) continue;
    // Erasing invalidates the iterator, which is harmless only because the method returns without
    // advancing it.
    tokens.erase(it);
    _set_data(_data);
    return 1;
  }
  return 0;
}

void APITokens::Write::rename_user(std::string_view service, std::string_view old_user, std::string_view new_user) {
  Autodie::rename_if_exists(_get_filename(service, old_user), _get_filename(service, new_user));
}

void APITokens::Write::remove_user(std::string_view service, std::string_view user) {
  Autodie::unlink_if_exists(_get_filename(service, user));
}

// ---- The administration service ----

APITokens::Write::brelmont::brelmont(Value options)
    : APITokens(options, SERVICE_NAME_), APITokens::Write(CLASS), APITokens::brelmont(options, DeferInit{}) {
  // Runs in the most-derived constructor body, the first point at which virtual calls reach this
  // class's hooks, such as the file mode and ownership that _create_transaction asks for.
  _init();
}

void APITokens::Write::brelmont::_validate_for_create(const Value& options) const {
  Validate::brelmont::instance().validate_creation(options);
}

void APITokens::Write::brelmont::_validate_for_update(const Value&, const Value& options) const {
  Validate::brelmont::instance().validate_update(options);
}

void APITokens::Write::brelmont::_normalize_token_data(Value& record) const {
  if (const Value& acls = member(record, "acls"); !acls.is_null()) {
    std::vector<std::string> list;
    if (acls.is_array())
      for (const auto& a : acls) list.push_back(text(a));
    else list.push_back(text(acls));
    // std::unique drops only neighbouring repeats, so the sort must come first: "b", "a", "b"
    // becomes "a", "b". A single value that is not a list has already become a list of one.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    record["acls"] = list;
  } else {
    record.erase("acls");
  }
  if (const Value& ips = member(record, "whitelist_ips"); !ips.is_null())
    record["whitelist_ips"] = _normalize_ip_list(ips);
  else record.erase("whitelist_ips");
  if (const Value& exp = member(record, "expires_at"); !exp.is_null()) {
    // Zero is compared as text, so the number 0 and the string "0" both become null.
    if (text(exp) == "0") record["expires_at"] = nullptr;
    else record["expires_at"] = as_stored_integer(exp);
  }
}

// Accepts one entry or a list, and one entry that does not parse fails the whole call.
Value APITokens::Write::brelmont::_normalize_ip_list(const Value& entries) {
  const Value list = entries.is_array() ? entries : Value::array({entries});
  std::vector<IP::Network> nets;
  for (const auto& entry : list) {
    const std::string s = text(entry);
    auto net = IP::Network::parse(s);
    if (!net) throw Exception("The value “[_1]” is not a valid IP address.", {s}, {{"entry", s}});
    nets.push_back(*net);
  }
  // Family first, then the numeric address; equal addresses keep the order given.
  std::stable_sort(nets.begin(), nets.end(), [](const IP::Network& a, const IP::Network& b) {
    if (a.version() != b.version()) return a.version() < b.version();
    // Compares the parsed address without its prefix length, so an address starting with 9 sorts
    // before one starting with 10, which plain text order would reverse.
    return *IP::Network::parse(a.address_text()) < *IP::Network::parse(b.address_text());
  });
  Value out = Value::array();
  std::vector<std::string> seen;
  for (const auto& n : nets) {
    std::string s = n.to_string();
    // Duplicates are judged by canonical text, so two spellings of one network collapse into the
    // first, while the same address with another prefix length stays.
    if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
    seen.push_back(s);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace Quorix::Security::Authn
