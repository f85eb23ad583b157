/*
 * Checks the parts given for creating or updating an API token and throws at the first check that
 * fails. Both operations share _validate_common and differ in the part names they allow; an update
 * is also refused when it names only the token. The common path looks for missing parts, then for
 * unknown ones, then at the values, and ends with the service's own checks. for_service picks the
 * validator object for a service.
 */
#include "Quorix/Security/Authn/APITokens/Validate.hpp"

#include <algorithm>
#include <regex>

#include "Quorix/Exception.hpp"
#include "Quorix/IP/Network.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Security/Authn/APITokens/Validate/brelmont.hpp"
#include "Quorix/Set.hpp"
#include "Quorix/Validate/IP.hpp"
#include "Quorix/Validate/Time.hpp"

namespace Quorix::Security::Authn {

namespace {

// Joins the unknown part names in the error text.
constexpr char UNKNOWN_PARTS_SEPARATOR = ',';

// The messages use the formatter's methods (numerate, numf, list_and). An exception's English
// text is the locale handle's once a handle exists, and only the bracket fallback before: the
// handle is made here, for a caller that never asked for one, so that what() reads as English
// too. Making it cannot hide the failure: without a handle the fallback text stays.
template <class E>
[[noreturn]] void throw_formatted(E e) {
  try {
    (void)Locale::lh();
  } catch (...) {
  }
  // E is the concrete exception class, so the copy thrown here keeps the type that callers catch.
  throw e;
}

// Values such as 0, false or an empty list count as present and are left to the value checks.
bool is_absent_or_empty(const Value& options, const std::string& key) {
  const Value& v = member(options, key);
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

}  // namespace

// This list only feeds the error text; the pattern in _validate_token_name spells out the same
// characters, so the two have to change together.
const std::vector<std::string>& APITokens::Validate::NAME_ALLOWED_CHARS_() {
  static const std::vector<std::string> chars = {"a-z", "A-Z", "0-9", "_", "-"};
  return chars;
}

const APITokens::Validate& APITokens::Validate::for_service(std::string_view service) {
  const std::string module = std::string(MODULE_PREFIX) + std::string(service);
  LoadModule::load_code_module(module);
  // Loading the module is not enough: a service without a branch here still ends in
  // ModuleLoadFailure.
  if (service == APITokens::brelmont::SERVICE_NAME_) return Validate::brelmont::instance();
  throw Exception::ModuleLoadFailure("The system failed to load the module “[_1]”.", {module},
                                     {{"module", module}, {"error", "no validator for this service"}});
}

// Creation and update both accept these names. A service's additions pass the unknown-name check
// through this list, while their values are left to _validate_service_parts.
std::vector<std::string> APITokens::Validate::NON_NAME_TOKEN_PARTS() const {
  std::vector<std::string> parts = {"expires_at", "whitelist_ips"};
  for (auto& p : NON_NAME_TOKEN_PARTS_()) parts.push_back(std::move(p));
  return parts;
}

void APITokens::Validate::validate_creation(const Value& options) const {
  _validate_common(options, {.required_parts = {"name"}, .optional_parts = {}});
}

void APITokens::Validate::validate_update(const Value& options) const {
  _validate_common(options, {.required_parts = {"name"}, .optional_parts = {"new_name"}});
  // Runs after the common checks, so a malformed name is reported as such first. The test counts
  // keys, not values: a name alone is refused, but a name with a null “new_name” has two keys and
  // passes.
  if (options.is_object() && options.size() == 1 && truth(member(options, "name"))) throw _err_no_update();
}

void APITokens::Validate::_validate_common(const Value& options, const Settings& settings) const {
  // The missing names are collected before throwing, so one error reports them together.
  std::vector<std::string> missing;
  for (const auto& part : settings.required_parts)
    if (is_absent_or_empty(options, part)) missing.push_back(part);
  if (!missing.empty())
    throw_formatted(Exception::MissingParameters("Provide the [list_and_quoted,_1] [numerate,_2,parameter,parameters].",
                                                 {Value(missing), missing.size()}, {{"names", missing}}));

  std::vector<std::string> keys;
  if (options.is_object())
    for (const auto& [key, value] : options.items()) keys.push_back(key);
  // A name has to appear in one of the three lists: “new_name” is unknown to a creation but
  // accepted by an update.
  const std::vector<std::string> unknown =
      Set::difference(keys, {settings.required_parts, settings.optional_parts, NON_NAME_TOKEN_PARTS()});
  if (!unknown.empty()) {
    std::string joined;
    for (const auto& k : unknown) {
      if (!joined.empty()) joined += UNKNOWN_PARTS_SEPARATOR;
      joined += k;
    }
    throw Exception::create_raw<Exception::InvalidParameters>("Unknown token parameters: " + joined,
                                                              {{"names", unknown}});
  }

  // In ascending order of the part name, so that the first failure is always the same one.
  if (const Value& v = member(options, "expires_at"); !v.is_null()) _validate_expires_at(v);
  if (const Value& v = member(options, "name"); !v.is_null()) _validate_token_name(v);
  if (const Value& v = member(options, "new_name"); !v.is_null()) _validate_token_name(v);
  if (const Value& v = member(options, "whitelist_ips"); !v.is_null()) _validate_whitelist_ips(v);

  // Comes last, so a service's checks can rely on the common parts having passed.
  _validate_service_parts(options);
}

void APITokens::Validate::_validate_token_name(const Value& name) {
  static const std::regex pattern("^[a-zA-Z0-9_-]{1," + std::to_string(MAX_LENGTH) + "}$");
  const std::string s = name.is_string() ? name.get_ref<const std::string&>() : text(name);
  // Arrays and objects are refused whatever their text form looks like; other values that are not
  // strings are judged by their text.
  if (!name.is_array() && !name.is_object() && std::regex_match(s, pattern)) return;
  throw_formatted(Exception::InvalidParameter(
      "The name “[_1]” is not valid. An API token name must contain between 1 and [numf,_2] "
      "characters, and it may only contain the following [numf,_3] characters: [list_and,_4]. Choose "
      "another name and try again.",
      {s, MAX_LENGTH, NAME_ALLOWED_CHAR_COUNT, Value(NAME_ALLOWED_CHARS_())},
      {{"name", s}, {"allowed", NAME_ALLOWED_CHARS_()}}));
}

void APITokens::Validate::_validate_expires_at(const Value& expires_at) {
  if (expires_at.is_string() && expires_at.get_ref<const std::string&>().empty()) return;
  // Has to run before the conversion, because stoll by itself would read “12ab” as 12.
  Quorix::Validate::Time::epoch_or_die(expires_at);
  const std::int64_t value = std::stoll(text(expires_at));
  // Zero stands for no expiry, as in look_up_by_token. With the clock at 1000, 999 is refused and
  // 1000 is accepted.
  if (value != 0 && value < APITokens::clock()())
    throw_formatted(Exception::InvalidParameter("The expiration time “[_1]” is in the past.", {text(expires_at)},
                                                {{"expires_at", text(expires_at)}}));
}

void APITokens::Validate::_validate_whitelist_ips(const Value& whitelist) {
  // A single value is treated as a list of one, so both forms go through the same limit and entry
  // check.
  const Value list = whitelist.is_array() ? whitelist : Value::array({whitelist});
  if (list.size() > MAX_WHITELIST_ENTRIES)
    throw_formatted(
        Exception::InvalidParameter("An API token may allow at most [numf,_2] addresses or ranges; you gave [numf,_1].",
                                    {list.size(), MAX_WHITELIST_ENTRIES}, {{"count", list.size()}}));
  for (const auto& entry : list) _validate_ip_or_range(entry);
}

void APITokens::Validate::_validate_ip_or_range(const Value& entry) {
  if (entry.is_array() || entry.is_object()) {
    // Not an address of any kind; reported like one.
  } else {
    const std::string s = text(entry);
    // Empty entries are accepted without a check, though they still count towards the limit on the
    // list's size.
    if (s.empty()) return;
    bool parses = false;
    try {
      parses = IP::Network::parse(s).has_value();
    } catch (...) {
      // An exception from the parser counts as a failed parse, so the caller gets the
      // InvalidParameter error below instead.
      parses = false;
    }
    // Both tests have to pass. Requiring a successful parse matters because _remote_ip_allowed
    // skips entries it cannot parse, so such an entry would be stored without ever admitting
    // anyone.
    if (parses && Quorix::Validate::IP::is_valid_ip_cidr_or_prefix(s)) return;
  }
  const std::string s = text(entry);
  throw_formatted(Exception::InvalidParameter(
      "The [numerate,_1,value,values] “[_2]” [numerate,_1,is,are] not a valid IP address or CIDR "
      "range. Give IPv4 or IPv6 addresses, or ranges such as “192.0.2.0/24”.",
      {1, s}, {{"entry", s}}));
}

// Created on first use and shared from then on; for_service hands out references to this one
// object, which stay valid until the process exits.
const APITokens::Validate::brelmont& APITokens::Validate::brelmont::instance() {
  static const brelmont v;
  return v;
}

// Only builds the exception; validate_update throws it.
Exception APITokens::Validate::brelmont::_err_no_update() const {
  return Exception("Provide at least one token part to change; nothing would be updated.");
}

}  // namespace Quorix::Security::Authn
