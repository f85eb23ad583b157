// The link state and the revocation of the dashboard's tokens: what the command line needs of
// the module, without the acceptance (which brings the HTTPS client with it).
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/WPDashboard/CLI.hpp"
#include "Quorix/WPDashboard/Paths.hpp"
#include "Quorix/WPDashboard/StateFile.hpp"

namespace Quorix::WPDashboard::CLI {

// Drops one trailing line end, so that the text can be put inside a longer message or be given a
// line end by the caller.
std::string _error_text(const std::exception& error) {
  std::string s = Quorix::Exception::get_string(error);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The old value is copied before setenv, which may invalidate the pointer from getenv. The
// environment belongs to the whole process, so the change is visible outside this object while it
// lives.
AsSuperuser_::AsSuperuser_() {
  if (const char* v = std::getenv("REMOTE_USER")) saved_ = v;
  ::setenv("REMOTE_USER", std::string(SUPERUSER).c_str(), 1);
}

// An unset variable is unset again rather than left empty, since programs can tell the two apart.
AsSuperuser_::~AsSuperuser_() {
  if (saved_) ::setenv("REMOTE_USER", saved_->c_str(), 1);
  else ::unsetenv("REMOTE_USER");
}

// Tests for the state file first and looks for a connected token name when there is none.
bool _is_connected() {
  if (connected_via_handshake()) return true;
  return !TokenState::connected_token_name().empty();
}

bool is_connected() { return _is_connected(); }

LinkState connection_state() { return _load_connection_state(); }

namespace {

// Created on first use, so calls can be installed even during static initialisation.
TokenCalls& token_calls() {
  static TokenCalls calls;
  return calls;
}

}  // namespace

void set_token_calls(TokenCalls calls) { token_calls() = std::move(calls); }

const TokenCalls& _token_calls() { return token_calls(); }

// Runs the installed revoke call as the superuser and throws unless its metadata reports success.
// The token calls must have been installed through set_token_calls before.
void _revoke_api_token(const std::string& name) {
  const auto& revoke = _token_calls().revoke;
  if (!revoke) throw std::runtime_error("The API token was not revoked: no token call is installed.\n");
  Value metadata = Value::object();
  {
    // The inner block limits the change of user to the call itself; the old value is back before
    // the result is examined.
    AsSuperuser_ as_root;
    revoke(Value{{"token_name", name}}, metadata);
  }
  // The outcome is read from the metadata, so a call that returns normally can still have failed;
  // its reason goes into the exception.
  if (!Quorix::truth(Quorix::member(metadata, "result")))
    throw std::runtime_error("The API token was not revoked: " + Quorix::text(Quorix::member(metadata, "reason")) +
                             "\n");
}

// Without a state file the link is described from the connected token's name, with the other
// fields at their defaults, or is empty when there is no such token. An existing file must be
// readable: its errors are thrown and not covered by the token name.
LinkState _load_connection_state() {
  if (!connected_via_handshake()) {
    std::string name = TokenState::connected_token_name();
    if (name.empty()) return {};
    std::string type(name == TokenState::ORBITAL_TOKEN_NAME ? CONNECTION_TYPE_ORBITAL : CONNECTION_TYPE_FIRST_PARTY);
    return {.token_name = std::move(name), .connection_type = std::move(type)};
  }
  std::optional<Value> data;
  try {
    data = StateFile::read(Paths::CONNECTION_FILE);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("The link state file “") + Paths::CONNECTION_FILE + "” could not be read (" +
                             _error_text(e) + ")\n");
  }
  // Also covers a read that returns nothing, for example when the file disappeared after the test
  // above.
  if (!data || !data->is_object())
    throw std::runtime_error(std::string("The link state file “") + Paths::CONNECTION_FILE + "” holds no JSON object.");
  return LinkState::from_json(*data);
}

void _clear_connection_state() { Quorix::Autodie::unlink_if_exists(Paths::CONNECTION_FILE); }

}  // namespace Quorix::WPDashboard::CLI
