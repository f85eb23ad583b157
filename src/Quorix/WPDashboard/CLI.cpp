#include "Quorix/WPDashboard/CLI.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Encoder/Printable.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/FileHandle.hpp"
#include "Quorix/Finally.hpp"
#include "Quorix/Mkdir.hpp"
#include "Quorix/SafeFile.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"
#include "Quorix/Signal/Defer.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/Transaction/File/JSON.hpp"
#include "Quorix/Transaction/File/JSONReader.hpp"
#include "Quorix/WPDashboard/Challenge.hpp"
#include "Quorix/WPDashboard/Client.hpp"
#include "Quorix/WPDashboard/Paths.hpp"

namespace Quorix::WPDashboard::CLI {

namespace {

using Text::strip_line_feed;

std::string text_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return strip_line_feed(Quorix::Exception::get_string(e));
  } catch (...) {
    return "unknown error";
  }
}

constexpr const char* SCOPE_MESSAGE = "The token scope must be a non-empty list of non-empty access-right names.";

}  // namespace

void accept_connection(const JWT::Claims& claims) {
  Quorix::Mkdir::ensure_directory_existence_and_mode(Paths::DIR, 0700);

  Quorix::FileHandle fh;
  Quorix::SafeFile::Lock lock = Quorix::SafeFile::safeopen(fh, ">", Paths::LOCK_FILE);
  if (!lock)
    throw std::runtime_error(std::string("The system could not take the dashboard link lock “") + Paths::LOCK_FILE +
                             "”. Try again later.");
  Quorix::Finally release{[&] { Quorix::SafeFile::safeclose(fh, lock); }};

  if (connected_via_handshake()) throw std::runtime_error("This server is already linked to the WordPress dashboard.");

  if (!Text::is_text_true(claims.callback_url)) throw std::runtime_error("The token does not name a call-back URL.");
  if (!Text::is_text_true(claims.challenge)) throw std::runtime_error("The token carries no dashboard challenge.");
  if (!Text::is_text_true(claims.server_guid))
    throw std::runtime_error("The token does not identify this server (sub).");

  // Where the key may go is settled before a key exists.
  if (auto refusal = Client::_callback_url_refusal(claims.callback_url)) throw std::runtime_error(*refusal);

  _check_scope(claims.scope);

  // One challenge, one key: checked again and spent under the lock, so that of two requests
  // that both passed the check outside it only the first goes on.
  Challenge::validate_or_die(claims.control_panel_challenge);
  Challenge::clear_if_matches(claims.control_panel_challenge);

  _revoke_stale_link_token();

  // From the new token to the saved link a termination request waits, and then ends the
  // acceptance the way any failure does: the token is revoked. (What cannot wait, SIGKILL, leaves
  // a token without a link, which the next acceptance revokes above.)
  Quorix::Signal::Defer defer{Quorix::Signal::Defer::Options{.signals = Quorix::Signal::NORMALLY_DEFERRED_SIGNALS(),
                                                             .context = "accepting the dashboard link"}};
  std::string secret = _create_api_token(std::string(TOKEN_NAME), claims.scope);
  _fail_if_interrupted(defer);

  try {
    Client().send_api_key({.callback_url = claims.callback_url,
                           .challenge = claims.challenge,
                           .api_key = std::string(API_KEY_PREFIX) + secret,
                           .scope = claims.scope,
                           .token_name = std::string(TOKEN_NAME),
                           .interrupted = [&defer] { return !defer.get_deferred().empty(); }});
  } catch (const std::exception& e) {
    _fail_if_interrupted(defer);  // the call-back was abandoned for the signal: say so
    std::string text = Quorix::Exception::get_string(e);
    std::string masked = Client::_mask_secret(text, secret);
    _revoke_after_accept_failure(masked == text ? std::current_exception()
                                                : std::make_exception_ptr(std::runtime_error(masked)));
  }
  _fail_if_interrupted(defer);

  LinkState state{.token_name = std::string(TOKEN_NAME),
                  .connected_at = static_cast<std::int64_t>(std::time(nullptr)),
                  .server_guid = claims.server_guid};
  if (!claims.account.empty()) state.account = claims.account;

  try {
    _save_connection_state(state);
  } catch (...) {
    _revoke_after_accept_failure(std::current_exception());
  }
  // The link is whole now: a signal that came during the save no longer undoes it.
  defer.restore_original_signal_handlers();

  // The link is made and recorded; a challenge that cannot be removed now only stays until it
  // expires (it was removed already, under the lock, before the token was made).
  try {
    Challenge::clear_if_matches(claims.control_panel_challenge);
  } catch (const std::exception& e) {
    Quorix::Debug::log_warn("The used dashboard connection challenge could not be removed: " +
                            strip_line_feed(Quorix::Exception::get_string(e)));
  }

  _revoke_superseded_legacy_token();
}

void _check_scope(const std::vector<std::string>& scope) {
  if (scope.empty()) throw std::runtime_error(SCOPE_MESSAGE);
  // Every right must be a name; an empty one would reach the token store as a stray value.
  for (const std::string& entry : scope)
    if (entry.empty()) throw std::runtime_error(SCOPE_MESSAGE);
}

void _fail_if_interrupted(const Quorix::Signal::Defer& defer) {
  std::vector<std::string> arrived = defer.get_deferred();
  if (arrived.empty()) return;
  std::string names;
  for (const auto& name : arrived) names += (names.empty() ? "SIG" : ", SIG") + name;
  _revoke_after_accept_failure(std::make_exception_ptr(
      std::runtime_error("The acceptance was interrupted (" + names + ") before the link was saved.")));
}

void _revoke_stale_link_token() {
  if (connected_via_handshake()) return;
  using Store = Quorix::Security::Authn::APITokens;
  Store::brelmont store(Value{{"user", std::string(SUPERUSER)}});
  if (!store.get_token_details_by_name(TOKEN_NAME)) return;
  Quorix::Debug::log_warn("The dashboard API token “" + std::string(TOKEN_NAME) +
                          "” exists without a link state (left by an interrupted acceptance); it is revoked now.");
  _revoke_api_token(std::string(TOKEN_NAME));
}

std::string _create_api_token(const std::string& name, const std::vector<std::string>& scope) {
  _check_scope(scope);

  Value result;
  Value metadata = Value::object();
  {
    const auto& create = _token_calls().create;
    if (!create) throw std::runtime_error("The API token was not created: no token call is installed.\n");
    AsSuperuser_ as_root;
    Value args = {{"token_name", name}};
    for (std::size_t i = 0; i < scope.size(); ++i) args["acl-" + std::to_string(i)] = scope[i];
    result = create(args, metadata);
  }
  if (!Quorix::truth(Quorix::member(metadata, "result")))
    throw std::runtime_error(
        "The API token was not created: " +
        Quorix::Encoder::Printable::escape_controls(Quorix::text(Quorix::member(metadata, "reason"))) + "\n");
  return _created_secret(name, result);
}

std::string _created_secret(const std::string& name, const Value& result) {
  const Value& token = Quorix::member(result, "token");
  if (!token.is_string() || token.get_ref<const std::string&>().empty()) {
    // A token that was stored but whose secret we never got is of no use to anyone: take it
    // back rather than leave a live superuser token behind.
    _revoke_after_accept_failure(
        std::make_exception_ptr(std::runtime_error("The new API token came without a secret.")), name);
  }
  return token.get<std::string>();
}

void _revoke_after_accept_failure(std::exception_ptr error, const std::string& name) {
  try {
    _revoke_api_token(name);
  } catch (...) {
    throw std::runtime_error(text_of(error) + " The new API token “" + name +
                             "” could not be revoked afterwards and may still exist (" +
                             text_of(std::current_exception()) + ").\n");
  }
  std::rethrow_exception(error);
}

void _revoke_superseded_legacy_token() {
  const std::string legacy(TokenState::LEGACY_FIRST_PARTY_TOKEN_NAME);
  try {
    _revoke_api_token(legacy);
  } catch (...) {
    std::string warning = "[wp_dashboard] The superseded dashboard API token “" + legacy +
                          "” could not be revoked; revoke it in the superuser's API token list. Revoking “" + legacy +
                          "”: " + text_of(std::current_exception()) + ".\n";
    std::fwrite(warning.data(), 1, warning.size(), stderr);
  }
}

void _save_connection_state(const LinkState& state) {
  Quorix::Mkdir::ensure_directory_existence_and_mode(Paths::DIR, 0700);
  Quorix::Transaction::File::JSON file({.path = Paths::CONNECTION_FILE, .permissions = 0600});
  file.set_data(state.to_json());
  file.save_and_close_or_die();
}

}  // namespace Quorix::WPDashboard::CLI
