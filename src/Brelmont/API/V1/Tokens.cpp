#include "Brelmont/API/V1/Tokens.hpp"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <stdexcept>

#include "Brelmont/ACLS.hpp"
#include "Brelmont/ACLS/Data.hpp"
#include "Brelmont/API/V1/Utils.hpp"
#include "Quorix/AcctUtils/Domain.hpp"
#include "Quorix/Autodie.hpp"
#include "Quorix/ConfigFiles.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Finally.hpp"
#include "Quorix/Hostname.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Notify.hpp"
#include "Quorix/SafeFile.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"
#include "Quorix/Security/Authn/APITokens/Write.hpp"
#include "Quorix/Server/Type.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/WPDashboard/TokenState.hpp"

namespace Brelmont::API::V1::Tokens {

using Quorix::Exception;
using Quorix::member;
using Quorix::text;
using Quorix::truth;
using Writer = Quorix::Security::Authn::APITokens::Write::brelmont;
using Store = Quorix::Security::Authn::APITokens::brelmont;

namespace {

// Shown in the information line for a value that is not known.
constexpr std::string_view UNKNOWN = "unknown";
// Where the request's client address is unknown.
constexpr std::string_view UNKNOWN_SOURCE = "localhost";

using Quorix::Text::env;

Value remote_user_option() {
  const char* v = std::getenv("REMOTE_USER");
  return v ? Value(v) : Value(nullptr);
}

bool caller_is_superuser() { return env("REMOTE_USER") == Brelmont::ACLS::SUPERUSER; }

// The request's locale handle, made before any error text is formatted, so that the texts of
// exceptions are in the reader's language too. Null should the handle fail.
Quorix::CPAN::Locale::HandlePtr handle() {
  try {
    return Quorix::Locale::lh();
  } catch (const std::exception& e) {
    Quorix::Debug::log_warn("The system failed to load the locale handle: " + Exception::get_string_no_id(e));
    return nullptr;
  }
}

// The arguments are outside text (token names, error texts): encoded for the handle's output
// context before they go into the phrase.
std::string maketext(const std::string& phrase, const std::vector<Value>& args) {
  if (auto lh = handle()) {
    try {
      auto* u = dynamic_cast<Quorix::CPAN::Locale::Maketext::Utils*>(lh.get());
      return u ? u->maketext(phrase, u->encode_args_for_context(args)) : lh->maketext(phrase, args);
    } catch (const std::exception& e) {
      Quorix::Debug::log_warn("The system failed to localize a message: " + Exception::get_string_no_id(e));
    }
  }
  return Exception::basic_format(phrase, args);
}

// A failure phrase with the caught error's text as its argument.
std::string failure_reason(const std::string& phrase, const std::exception& e) {
  handle();
  return maketext(phrase, {Exception::get_string_plain(e)});
}

std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return buf;
}

std::string or_unknown(const std::string& s) { return s.empty() ? std::string(UNKNOWN) : s; }

// The token is saved: what follows must not make the call report failure.
template <class F>
void after_save(std::string_view step, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Quorix::Debug::log_warn("The API token change was saved, but " + std::string(step) +
                            " failed: " + Exception::get_string_no_id(e));
  }
}

bool is_dashboard_name(std::string_view name) {
  for (auto n : Quorix::WPDashboard::TokenState::dashboard_token_names())
    if (n == name) return true;
  return false;
}

void log_creation(const std::string& token_name) {
  const std::string user = or_unknown(env("REMOTE_USER"));
  char line[1024];
  std::snprintf(line, sizeof line,
                "The user “%s” (acting as “%s”) created the API token “%s” from the address “%s” through the "
                "%s on %s.",
                user.c_str(), user.c_str(), or_unknown(token_name).c_str(), or_unknown(env("REMOTE_ADDR")).c_str(),
                "API", local_time_text().c_str());
  Quorix::Debug::log_info(line);
}

}  // namespace

const Value& NEEDS_ROLE() {
  static const Value roles = {{"api_token_create", nullptr},
                              {"api_token_list", nullptr},
                              {"api_token_get_details", nullptr},
                              {"api_token_update", nullptr},
                              {"api_token_revoke", nullptr}};
  return roles;
}

Value api_token_create(const Value& args, Value& metadata) {
  const std::string name = text(member(args, "token_name"));
  if (_is_reserved_for_creation(name)) return _refuse_reserved_name(metadata, name);
  return create_token_unguarded(args, metadata);
}

Value create_token_unguarded(const Value& args, Value& metadata) {
  Utils::set_metadata_ok(metadata);
  Value created;
  try {
    auto [name, options] = _build_create_or_update_args(args);
    {
      // The writer holds the token file's lock: release it before the slower steps.
      Writer writer(Value{{"user", remote_user_option()}});
      created = writer.create_token(options);
      writer.save_changes_to_disk();
    }
    Value record = created;
    record.erase("token");
    after_save("writing the accounting log", [&] { _update_accounting_log(ACTION_CREATE, name); });
    after_save("writing the information log line", [&] { log_creation(name); });
    after_save("sending the notification", [&] { _send_api_token_notification(record, env("REMOTE_USER")); });
  } catch (const std::exception& e) {
    Utils::set_metadata_not_ok(
        metadata, failure_reason("The system failed to create the API token because of an error: [_1]", e));
  }
  if (!truth(member(metadata, "result"))) return Value::object();
  return created;
}

Value api_token_get_details(const Value& args, Value& metadata) {
  const Value secret = Utils::get_length_required_argument(args, "token");
  Store store(Value{{"user", remote_user_option()}});
  // The dispatcher's set_ok: the call succeeded, whether or not a token was found.
  Utils::set_metadata_ok(metadata);
  auto token = store.look_up_by_token(text(secret));
  if (!token) return nullptr;
  return token->export_();
}

Value api_token_list(const Value&, Value& metadata) {
  Utils::set_metadata_ok(metadata);
  Brelmont::ACLS::init_acls();
  Value result = Value::object();
  try {
    Value base = Brelmont::ACLS::default_();
    if (!base.is_object()) base = Value::object();
    const Value thirdparty = _thirdparty_acls();
    for (const auto& [k, v] : thirdparty.items()) base[k] = v;
    if (caller_is_superuser()) {
      base[std::string(Brelmont::ACLS::SUPER_RIGHT)] = 1;
    } else {
      const Value privs = Brelmont::ACLS::get_filtered_reseller_privs();
      for (const auto& [k, v] : privs.items()) base[k] = v;
    }
    const bool caller_has_all = truth(member(base, Brelmont::ACLS::SUPER_RIGHT));
    Value tokens = Value::object();
    Store store(Value{{"user", remote_user_option()}});
    for (const auto& [hash, token] : store.read_tokens()) {
      Value acls = base;
      if (token->has_full_access() && caller_has_all) {
        for (auto& [k, v] : acls.items()) v = 1;
      } else {
        if (!caller_has_all)
          for (auto it = acls.begin(); it != acls.end();) it = truth(*it) ? std::next(it) : acls.erase(it);
        token->filter_acls(acls);
      }
      for (auto& [k, v] : acls.items())
        if (!truth(v)) v = 0;
      Value details = token->export_();
      details["acls"] = acls;
      tokens[token->name()] = details;
    }
    result[std::string(LIST_RESULT_KEY)] = tokens;
  } catch (const std::exception& e) {
    Utils::set_metadata_not_ok(metadata,
                               failure_reason("The system failed to list the API tokens because of an error: [_1]", e));
    return Value::object();
  }
  return result;
}

Value api_token_update(const Value& args, Value& metadata) {
  const std::string name = text(member(args, "token_name"));
  const std::string new_name = text(member(args, "new_name"));
  if (_is_blocked_rename(name, new_name)) return _refuse_reserved_rename(metadata, name, new_name);
  Utils::set_metadata_ok(metadata);
  Value updated;
  try {
    auto [token_name, options] = _build_create_or_update_args(args);
    {
      Writer writer(Value{{"user", remote_user_option()}});
      updated = writer.update_token(options);
      writer.save_changes_to_disk();
    }
    after_save("writing the accounting log", [&] { _update_accounting_log(ACTION_UPDATE, token_name); });
  } catch (const std::exception& e) {
    Utils::set_metadata_not_ok(
        metadata, failure_reason("The system failed to update the API token because of an error: [_1]", e));
    return Value::object();
  }
  return updated;
}

Value api_token_revoke(const Value& args, Value& metadata) {
  Utils::set_metadata_ok(metadata);
  try {
    static const std::regex family("^token_name(?:-[0-9]+)?$");
    std::vector<std::string> names;
    if (args.is_object())
      for (const auto& [k, v] : args.items())
        if (std::regex_match(k, family)) names.push_back(text(v));
    if (names.empty())
      throw Exception::MissingParameter("Provide at least one “[_1]” parameter.", {"token_name"},
                                        {{"name", "token_name"}});
    std::vector<std::string> revoked;
    {
      Writer writer(Value{{"user", remote_user_option()}});
      for (const auto& n : names)
        if (writer.revoke_token(n)) revoked.push_back(n);
      if (!revoked.empty()) writer.save_changes_to_disk();
    }
    // Only a revocation that reached the disk is accounted for.
    for (const auto& n : revoked)
      after_save("writing the accounting log", [&] { _update_accounting_log(ACTION_REVOKE, n); });
  } catch (const std::exception& e) {
    Utils::set_metadata_not_ok(
        metadata, failure_reason("The system failed to revoke the API token because of an error: [_1]", e));
  }
  return Value::object();
}

std::pair<std::string, Value> _build_create_or_update_args(const Value& args) {
  const Value& name_arg = member(args, "token_name");
  if (name_arg.is_null())
    throw Exception::MissingParameter("Provide the “[_1]” parameter.", {"token_name"}, {{"name", "token_name"}});
  const std::string name = text(name_arg);

  const std::vector<std::string> acls = _parse_and_validate_acls(args);

  std::vector<Value> whitelist = Utils::get_length_arguments(args, WHITELIST_ARGUMENT);
  bool clear_whitelist = false;
  for (const auto& v : whitelist)
    if (text(v) == WHITELIST_CLEAR_WORD) clear_whitelist = true;
  if (clear_whitelist) whitelist.clear();

  Value options = Value::object();
  options["name"] = name;
  if (args.is_object() && args.contains("new_name")) options["new_name"] = args["new_name"];
  if (!acls.empty()) options["acls"] = acls;
  if (args.is_object() && args.contains("expires_at")) options["expires_at"] = args["expires_at"];
  if (!whitelist.empty()) options["whitelist_ips"] = whitelist;
  if (clear_whitelist) options["whitelist_ips"] = nullptr;
  return {name, options};
}

std::vector<std::string> _parse_and_validate_acls(const Value& args) {
  static const std::regex acl_argument("^acl(\\-[0-9]+)?$");
  std::vector<std::string> accepted, invalid;
  if (!args.is_object()) return accepted;
  const auto catalogue = Brelmont::ACLS::Data::ACLS();
  const bool zonedesk = Quorix::Server::Type::is_zonedesk();
  Value thirdparty;  // only looked up when a right is not in the catalogue
  const Value& held = Brelmont::ACLS::ACL();
  const bool holds_all = truth(member(held, Brelmont::ACLS::SUPER_RIGHT));
  for (const auto& [key, value] : args.items()) {
    if (!std::regex_match(key, acl_argument)) continue;
    const std::string acl = text(value);
    bool valid;
    if (auto right = catalogue.find(acl); right != catalogue.end()) {
      valid = !zonedesk || right->second.zonedesk;
    } else {
      if (thirdparty.is_null()) thirdparty = _thirdparty_acls();
      valid = thirdparty.contains(acl);
    }
    if (valid && !holds_all && !truth(member(held, acl))) valid = false;
    (valid ? accepted : invalid).push_back(acl);
  }
  if (!invalid.empty())
    throw Exception::InvalidParameter(
        "The following [numerate,_1,ACL is,ACLs are] not valid or not yours to grant: [list_and_quoted,_2]",
        {invalid.size(), Value(invalid)}, {{"acls", invalid}});
  return accepted;
}

Value _thirdparty_acls() {
  Value out = Value::object();
  const auto lists = Brelmont::ACLS::get_dynamic_acl_lists();
  if (!lists.first.is_object()) return out;
  for (const auto& [component, items] : lists.first.items()) {
    if (!items.is_array()) continue;
    for (const auto& item : items) {
      const std::string acl = text(member(item, "acl"));
      if (!acl.empty()) out[acl] = member(item, "default_value");
    }
  }
  return out;
}

bool _is_reserved_for_creation(std::string_view name) {
  if (!caller_is_superuser() || name.empty()) return false;
  for (auto n : Quorix::WPDashboard::TokenState::first_party_token_names())
    if (n == name) return true;
  return false;
}

bool _is_blocked_rename(std::string_view name, std::string_view new_name) {
  if (!caller_is_superuser() || new_name.empty()) return false;
  if (!name.empty() && name == new_name) return false;
  return (!name.empty() && is_dashboard_name(name)) || is_dashboard_name(new_name);
}

Value _refuse_reserved_name(Value& metadata, std::string_view name) {
  Quorix::Debug::log_warn_no_backtrace("Refused to let the superuser use the reserved API token name: " +
                                       std::string(name));
  Utils::set_metadata_not_ok(
      metadata, maketext("The name “[_1]” is reserved for the WordPress dashboard connection. Choose another name "
                         "for the API token.",
                         {std::string(name)}));
  return Value::object();
}

Value _refuse_reserved_rename(Value& metadata, std::string_view name, std::string_view new_name) {
  if (name.empty() || !is_dashboard_name(name)) return _refuse_reserved_name(metadata, new_name);
  Quorix::Debug::log_warn_no_backtrace("Refused to let the superuser rename the dashboard connection’s API token: " +
                                       std::string(name));
  Utils::set_metadata_not_ok(
      metadata, maketext("The API token “[_1]” belongs to the WordPress dashboard connection. You cannot rename it or "
                         "give its name to another token. To stop using it, disconnect the dashboard instead.",
                         {std::string(name)}));
  return Value::object();
}

int _update_accounting_log(std::string_view action, std::string_view token_name) {
  const std::string path(Quorix::ConfigFiles::ACCOUNTING_LOG_FILE);
  Quorix::FileHandle fh;
  // Created with exactly 0600: the log is never readable by others, not even for a moment.
  Quorix::SafeFile::Lock lock = Quorix::SafeFile::safesysopen(fh, path, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (!lock) {
    Quorix::Debug::log_warn("The system failed to open the accounting log.");
    return 1;
  }
  Quorix::Finally release{[&] { Quorix::SafeFile::safeclose(fh, lock); }};
  try {
    Quorix::Autodie::chmod(0600, fh);
    const std::string user = env("REMOTE_USER");
    const std::string line = local_time_text() + ":" + std::string(action) + ":" + user + ":" + user +
                             ":api-token-name=" + std::string(token_name) + "\n";
    Quorix::Autodie::print(fh, line);
  } catch (const std::exception& e) {
    Quorix::Debug::log_warn("The system failed to write to the accounting log: " + Exception::get_string_no_id(e));
  }
  return 1;
}

int _send_api_token_notification(const Value& record, std::string_view user) {
  if (!truth(record) || user.empty()) return 1;
  const bool superuser = user == Brelmont::ACLS::SUPERUSER;
  const std::string domain = superuser ? Quorix::Hostname::gethostname() : Quorix::AcctUtils::Domain::getdomain(user);
  std::string source;
  for (const char* var : {"REMOTE_ADDR", "HTTP_X_FORWARDED_FOR", "HTTP_X_REAL_IP"})
    if (source = env(var); !source.empty()) break;
  if (source.empty()) source = UNKNOWN_SOURCE;
  const Value& acls = member(record, "acls");
  bool full_access = !acls.is_array();
  if (acls.is_array())
    for (const auto& a : acls)
      if (text(a) == Brelmont::ACLS::SUPER_RIGHT) full_access = true;
  const Value& created = member(record, "create_time");
  const std::string u(user);
  // Name/value pairs in order; the record goes in without the secret, which it never holds.
  const Value pairs = Value::array({"user",
                                    u,
                                    "username",
                                    u,
                                    "account",
                                    u,
                                    "user_domain",
                                    domain,
                                    "token_name",
                                    member(record, "name"),
                                    "has_full_access",
                                    full_access ? 1 : 0,
                                    "token_create_time",
                                    created.is_null() ? Value(std::time(nullptr)) : created,
                                    "is_reseller",
                                    superuser ? 0 : 1,
                                    "origin",
                                    "api",
                                    "source_ip_address",
                                    source});
  if (!Quorix::Notify::notification_class(
          {{"class", NOTIFICATION_CLASS}, {"application", NOTIFICATION_CLASS}, {"constructor_args", pairs}}))
    throw std::runtime_error("The notification could not be queued.");
  return 1;
}

}  // namespace Brelmont::API::V1::Tokens
