// Quorix::WPDashboard::CLI: the link between this server and the dashboard service: accepting a
// connection, and whether and how the server is linked.
//
//   JWT::Claims claims = JWT::validate_and_extract(token);     // verified
//   Challenge::validate_or_die(...);                            // early answer for a stale link
//   Quorix::WPDashboard::CLI::accept_connection(claims);        // throws on every failure
//
// accept_connection runs under the link lock (Paths::LOCK_FILE, exclusive, released on every
// exit): it refuses when the link state file already exists or the call-back address is not
// the dashboard's (Client::_callback_url_refusal), checks the `scope`, checks the
// `control_panel_challenge` claim against the stored challenge again and removes it (so one
// challenge yields at most one key, however many requests race), revokes a TOKEN_NAME token
// that an interrupted acceptance left without a link state, creates a superuser API token named
// TOKEN_NAME with the access rights of the `scope` claim, hands it to the dashboard's call-back
// (Client), records the link in Paths::CONNECTION_FILE and revokes the token of the older name.
// From the creation to the saved link the normally deferred signals (SIGTERM, SIGHUP, SIGPIPE,
// ...) are deferred; one that arrives abandons the call-back and ends the acceptance as a
// failure. When the delivery or the saving fails, a signal arrived, or the creation reports
// success without a secret, the new token is revoked again before the error is passed on; the
// message then names both failures if the revocation fails too. The secret never appears in a
// message.
//
// Failures are plain error texts (std::runtime_error); the errors of the layers below are
// passed on as they are. connected_via_handshake, is_connected and connection_state take no
// lock. (The link state and the revocation live apart from the acceptance, CLI/state.cpp, so
// that a program that only looks at or ends the link does not load the HTTPS libraries.)
//
// The command line of the link (the program wp_dashboard) is run:
//
//   int main(int argc, char** argv) { return CLI::run({argv + 1, argv + argc}); }
//
//   generate-link [--base-url URL]  stores a new challenge (replacing a pending one) and prints
//                                   the connect link the administrator opens in the browser
//   status                          prints whether and how this server is linked
//   disconnect                      under the link lock, revokes every dashboard token and
//                                   removes the link state; the dashboard is not told
//
// run returns the exit status (0 success, 1 failure) and never throws for a command's failure:
// the reason goes to standard error and stays in LAST_ERROR for library callers. A disconnect
// whose revocations fail keeps the link state file, so that it can be run again.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Signal/Defer.hpp"
#include "Quorix/Value.hpp"
#include "Quorix/WPDashboard/JWT.hpp"
#include "Quorix/WPDashboard/LinkState.hpp"
#include "Quorix/WPDashboard/TokenState.hpp"

namespace Quorix::WPDashboard::CLI {

// The name of the token an acceptance creates (the first-party dashboard token name).
inline constexpr auto TOKEN_NAME = TokenState::FIRST_PARTY_TOKEN_NAME;
// The user whose tokens the dashboard link creates and revokes.
inline constexpr auto SUPERUSER = TokenState::SUPERUSER;
// What the dashboard receives as the key: this prefix and the token's secret.
inline constexpr std::string_view API_KEY_PREFIX = "root:";
// The two kinds of connection that connection_state reports when there is no link state file.
inline constexpr std::string_view CONNECTION_TYPE_ORBITAL = "via_orbital";
inline constexpr std::string_view CONNECTION_TYPE_FIRST_PARTY = "firstparty";

void accept_connection(const JWT::Claims& claims);

// The administration interface's token calls, through which the link creates and revokes its
// API tokens. Each takes the call's arguments (token_name, acl-0, acl-1, ...) and sets
// metadata's "result" and "reason"; create returns the new token ("token": the secret). They
// run with REMOTE_USER set to the superuser. The interface owns the token calls and the access
// lists, so it installs them before the link is used (Brelmont::Hooks::install_token_calls);
// a call that is not installed fails the creation or revocation with a plain error text.
struct TokenCalls {
  std::function<Value(const Value& args, Value& metadata)> create;
  std::function<Value(const Value& args, Value& metadata)> revoke;
};
void set_token_calls(TokenCalls calls);
const TokenCalls& _token_calls();

// True when the link state file exists (any kind of file).
bool connected_via_handshake();
// True when linked through the handshake or through a live dashboard token.
bool is_connected();
// The link state file's state; without the file, the token_name and connection_type of a live
// dashboard token, else an empty state. Throws when the file exists but holds no JSON object.
LinkState connection_state();

bool _is_connected();
// REMOTE_USER set to the superuser for the life of the object (the token calls act on the
// calling user's tokens); the former value, or its absence, comes back afterwards.
class AsSuperuser_ {
 public:
  AsSuperuser_();
  ~AsSuperuser_();
  AsSuperuser_(const AsSuperuser_&) = delete;
  AsSuperuser_& operator=(const AsSuperuser_&) = delete;

 private:
  std::optional<std::string> saved_;
};
// The new token's secret.
std::string _create_api_token(const std::string& name, const std::vector<std::string>& scope);
// The secret of the creation's result; without one, the token of that name is revoked and the
// call throws (a stored token whose secret nobody got is of no use to anyone).
std::string _created_secret(const std::string& name, const Value& result);
void _revoke_api_token(const std::string& name);
// Revokes the new token (by default the dashboard's) and throws the error, or both causes.
[[noreturn]] void _revoke_after_accept_failure(std::exception_ptr error,
                                               const std::string& name = std::string(TOKEN_NAME));
void _revoke_superseded_legacy_token();
// Throws the scope message unless the scope is a non-empty list of non-empty names.
void _check_scope(const std::vector<std::string>& scope);
// Revokes a TOKEN_NAME token that exists while no link state does (a warning in the log).
void _revoke_stale_link_token();
// When a deferred signal arrived: revokes the new token and throws the interruption.
void _fail_if_interrupted(const Quorix::Signal::Defer& defer);
LinkState _load_connection_state();
void _save_connection_state(const LinkState& state);
void _clear_connection_state();

// --- The command line ---

// The text of the last failure of run: nothing at the start of every run and after a
// successful one.
inline std::optional<std::string> LAST_ERROR;

using Arguments = std::span<const std::string>;
// A command's handler takes the arguments after the command word and gives the exit status;
// a handler that gives nothing has failed.
using Handler = std::optional<int> (*)(Arguments);
struct Command {
  std::string_view word;
  Handler handler;
};

std::optional<int> _cmd_generate_link(Arguments args);
std::optional<int> _cmd_status(Arguments args);
std::optional<int> _cmd_disconnect(Arguments args);

inline constexpr std::array<Command, 3> COMMANDS = {{
    {"generate-link", _cmd_generate_link},
    {"status", _cmd_status},
    {"disconnect", _cmd_disconnect},
}};

// The option of generate-link that names another dashboard service.
inline constexpr std::string_view BASE_URL_OPTION = "--base-url";

inline constexpr std::string_view USAGE =
    "Usage: wp_dashboard COMMAND [OPTIONS]\n"
    "\n"
    "Links this server to the WordPress dashboard service, shows the link and ends it.\n"
    "\n"
    "Commands:\n"
    "  generate-link [--base-url URL]  print a connect link to open in the browser; it holds a\n"
    "                                  new one-time challenge, valid for 5 minutes (a pending\n"
    "                                  one is replaced)\n"
    "  status                          show whether and how this server is linked\n"
    "  disconnect                      revoke every dashboard API token and remove the link\n"
    "                                  state (the dashboard service is not told)\n"
    "  -h, --help                      show this text\n";

// The exit status of the command named by args[0] (usage for none or a help word); see above.
int run(Arguments args);
// run with another command table.
int _run(Arguments args, std::span<const Command> commands);
// The text of a caught error without its trailing line feed.
std::string _error_text(const std::exception& error);
// Sets LAST_ERROR to the message, prints it on standard error; 1.
int _fail(std::string_view message);
// What a connection_type means, for the status report ("" for none; unknown types as they are).
std::string _connection_description(const std::string& type);
// The status report's rows (label, value) for a link state, all six; rows whose value is empty
// are not printed.
std::vector<std::pair<std::string_view, std::string>> _status_rows(const LinkState& state);

}  // namespace Quorix::WPDashboard::CLI
