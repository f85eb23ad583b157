// The command line of the dashboard link: run, its three commands and the status report.
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

#include "Quorix/Encoder/Printable.hpp"
#include "Quorix/FileHandle.hpp"
#include "Quorix/Finally.hpp"
#include "Quorix/Mkdir.hpp"
#include "Quorix/SafeFile.hpp"
#include "Quorix/WPDashboard/CLI.hpp"
#include "Quorix/WPDashboard/Challenge.hpp"
#include "Quorix/WPDashboard/Paths.hpp"
#include "Quorix/WPDashboard/TokenState.hpp"

namespace Quorix::WPDashboard::CLI {

namespace {

// The command word goes between COMMAND_BEGIN and one of the two endings that follow, so the
// opening quotation mark in one constant needs its closing partner in the others.
constexpr std::string_view UNKNOWN_COMMAND = "Unknown command: ";
constexpr std::string_view ERROR_PREFIX = "Error: ";
constexpr std::string_view COMMAND_BEGIN = "The command “";
constexpr std::string_view NO_RESULT_END = "” ended without a result.";
constexpr std::string_view FAILED_END = "” failed.";

constexpr std::string_view BASE_URL_MISSING = "The option --base-url needs a URL.";
constexpr std::string_view UNKNOWN_OPTION = "Unknown option: ";
constexpr std::string_view UNEXPECTED_ARGUMENT = "Unexpected argument: ";
constexpr std::string_view LINK_BEGIN = "Open this link in your web browser:\n  ";
// The 5 minutes repeat Challenge::EXPIRY_SECONDS (300) as plain text; a change there needs the
// same change here.
constexpr std::string_view LINK_HINT = "It is valid for 5 minutes, once; a new generate-link replaces its challenge.\n";

constexpr std::string_view STATUS_NO_ARGUMENTS = "The status command takes no arguments.";
constexpr std::string_view NOT_CONNECTED = "Not connected.\n";
constexpr std::string_view AFFIRMATIVE = "yes";
constexpr std::string_view ORBITAL_DESCRIPTION = "platform API token";
constexpr std::string_view FIRST_PARTY_DESCRIPTION = "dashboard API token (no link state file)";

constexpr std::string_view DISCONNECT_NO_ARGUMENTS = "The disconnect command takes no arguments.";
constexpr std::string_view NOT_LINKED = "This server is not linked to the WordPress dashboard: nothing to end.";
constexpr std::string_view REVOCATIONS_FAILED =
    "The link was not ended and its state file is kept: these dashboard API tokens could not be "
    "revoked (run disconnect again once fixed): ";
constexpr std::string_view SEPARATOR = ", ";
constexpr std::string_view DISCONNECTED = "Disconnected from the WordPress dashboard.\n";
constexpr std::string_view REVOKED_BEGIN = "Dashboard API tokens revoked: ";

// Writes by length, because a string_view need not end in a NUL byte.
void out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void err(std::string_view text) {
  std::fflush(stdout);  // what was said before comes first on a shared terminal
  std::fwrite(text.data(), 1, text.size(), stderr);
}

bool is_help(std::string_view word) { return word == "-h" || word == "--h" || word == "-help" || word == "--help"; }

// Puts a separator before a part once the text is no longer empty: “a” and “b” give “a, b”, and an
// empty list gives an empty text.
std::string join(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) {
    if (!s.empty()) s += SEPARATOR;
    s += p;
  }
  return s;
}

// A time in whole seconds as the C library's asctime shows it in the local time zone, without
// the line end; nothing when it cannot be shown that way.
std::optional<std::string> local_asctime(const Value& when) {
  // Takes a whole number, a float cut to its whole seconds, or a text that is a number from end to
  // end. Other kinds give nothing, and the caller then shows the stored value itself.
  long long seconds;
  if (when.is_number_integer()) {
    seconds = when.get<long long>();
  } else if (when.is_number_float()) {
    seconds = static_cast<long long>(when.get<double>());
  } else if (when.is_string()) {
    const std::string& s = when.get_ref<const std::string&>();
    // stoll stops quietly at the first character it cannot use: “12x” yields 12 with used at 2,
    // while the text has 3 characters, so the comparison below rejects it.
    std::size_t used = 0;
    try {
      seconds = std::stoll(s, &used);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (used != s.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  struct tm tm;
  char buf[64];
  // Both calls return null when the time cannot be expressed, for instance a year too large for
  // struct tm.
  if (!::localtime_r(&t, &tm) || !::asctime_r(&tm, buf)) return std::nullopt;
  std::string shown = buf;
  if (!shown.empty() && shown.back() == '\n') shown.pop_back();
  return shown;
}

// The link lock, taken as the acceptance takes it.
class LinkLock {
 public:
  // Holds the lock for the lifetime of the object. The constructor either gets the lock or throws,
  // so code after the declaration may rely on having it.
  LinkLock() : lock_(take(fh_)) {}
  LinkLock(const LinkLock&) = delete;
  LinkLock& operator=(const LinkLock&) = delete;

 private:
  // Throws before the guard exists: without a lock there is nothing to release.
  static Quorix::SafeFile::Lock take(Quorix::FileHandle& fh) {
    Quorix::SafeFile::Lock lock = Quorix::SafeFile::safeopen(fh, ">", Paths::LOCK_FILE);
    if (!lock)
      throw std::runtime_error(std::string("The system could not take the dashboard link lock “") + Paths::LOCK_FILE +
                               "”. Try again later.");
    return lock;
  }

  // The order of these three members matters. fh_ must exist before take() fills it to initialise
  // lock_, and release_ comes last so that it is destroyed first, while the handle and the lock it
  // closes are still alive.
  Quorix::FileHandle fh_;
  Quorix::SafeFile::Lock lock_;
  Quorix::Finally release_{[this] { Quorix::SafeFile::safeclose(fh_, lock_); }};
};

}  // namespace

// Passes the built-in command table; _run takes the table as a parameter and so works with a
// different one too.
int run(Arguments args) { return _run(args, COMMANDS); }

// Looks up the first argument in the table, calls its handler with the remaining arguments and
// returns the exit status. Exceptions from the handler end here and become status 1, so handlers
// can throw freely. LAST_ERROR is left holding the text of a failure, or unset after a success
// that set none.
int _run(Arguments args, std::span<const Command> commands) {
  // Cleared first, so that a text left by an earlier run in the same process is not taken for an
  // error of this one.
  LAST_ERROR.reset();
  if (args.empty() || is_help(args[0])) {
    out(USAGE);
    return 0;
  }
  const std::string& word = args[0];
  const Command* command = nullptr;
  // The loop does not stop at a match: if a word stood in the table twice, the later entry would
  // be used.
  for (const Command& c : commands)
    if (c.word == word) command = &c;
  if (!command) {
    LAST_ERROR = std::string(UNKNOWN_COMMAND) + word;
    err(*LAST_ERROR + "\n\n" + std::string(USAGE));
    return 1;
  }

  // Records the text, prints it with the “Error: ” prefix and gives the status 1 for the caller to
  // return.
  auto failed = [&](std::string text) {
    LAST_ERROR = std::move(text);
    err(std::string(ERROR_PREFIX) + *LAST_ERROR + "\n");
    return 1;
  };
  // An empty optional means that the handler came back without a status, which is treated as a
  // failure and not as 0.
  std::optional<int> result;
  try {
    result = command->handler(args.subspan(1));
  } catch (const std::exception& e) {
    return failed(_error_text(e));
  } catch (...) {
    return failed("unknown error");
  }
  if (!result) return failed(LAST_ERROR ? *LAST_ERROR : std::string(COMMAND_BEGIN) + word + std::string(NO_RESULT_END));
  // A non-zero status without a text gets a general one for whoever reads LAST_ERROR. Nothing is
  // printed here, since a handler that returns a status does its own reporting through _fail.
  if (*result != 0 && (!LAST_ERROR || LAST_ERROR->empty()))
    LAST_ERROR = std::string(COMMAND_BEGIN) + word + std::string(FAILED_END);
  return *result;
}

// The way for a handler to refuse: it prints the message without the “Error: ” prefix and returns
// 1. Because LAST_ERROR is set as well, _run passes the status on without printing a second
// message.
int _fail(std::string_view message) {
  LAST_ERROR = std::string(message);
  err(std::string(message) + "\n");
  return 1;
}

// Checks the whole argument list before a challenge is made, so a mistyped option does not replace
// the pending one.
std::optional<int> _cmd_generate_link(Arguments args) {
  std::string base_url;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == BASE_URL_OPTION) {
      // A following word that begins with “--” counts as the next option, not as the URL.
      if (i + 1 == args.size() || args[i + 1].starts_with("--")) return _fail(BASE_URL_MISSING);
      // The increment consumes the value, so the loop does not meet it again as an unexpected
      // argument. If the option is repeated, the last URL wins.
      base_url = args[++i];
    } else if (arg.starts_with("--")) {
      return _fail(std::string(UNKNOWN_OPTION) + arg);
    } else {
      return _fail(std::string(UNEXPECTED_ARGUMENT) + arg);
    }
  }
  Value options = Value::object();
  // An empty URL is left out of the options, so that Challenge falls back to its default address;
  // passed on as an empty text, it would count as given.
  if (!base_url.empty()) options["base_url"] = base_url;
  // Throws when the challenge cannot be stored. The link is printed after this call, so no link
  // appears without its stored challenge.
  std::string link = Challenge::generate_connect_url(options);
  out(std::string(LINK_BEGIN) + link + "\n" + std::string(LINK_HINT));
  return 0;
}

// Turns the stored type into words. An unknown type is shown as it is, with control characters
// escaped, and an empty one gives an empty text, which makes _cmd_status drop the row.
std::string _connection_description(const std::string& type) {
  if (type.empty()) return "";
  if (type == CONNECTION_TYPE_ORBITAL) return std::string(ORBITAL_DESCRIPTION);
  if (type == CONNECTION_TYPE_FIRST_PARTY) return std::string(FIRST_PARTY_DESCRIPTION);
  return Quorix::Encoder::Printable::escape_controls(type);
}

std::vector<std::pair<std::string_view, std::string>> _status_rows(const LinkState& state) {
  // The values came from the dashboard's token: shown on a terminal, they must not be able to
  // move the cursor, rewrite the screen or start a line of their own.
  auto text = [&](const std::optional<std::string> LinkState::*member) {
    return Quorix::Encoder::Printable::escape_controls(state.text_of(member));
  };
  const Value connected_at = state.connected_at_as_stored();
  // The escaped stored value is the fallback: it stays in place when local_asctime cannot read the
  // time.
  std::string when = Quorix::Encoder::Printable::escape_controls(Quorix::text(connected_at));
  if (Quorix::truth(connected_at))
    if (auto shown = local_asctime(connected_at)) when = *shown;
  // Kept unescaped because _connection_description compares it with the known types and escapes it
  // itself if none fits.
  const std::string type = state.text_of(&LinkState::connection_type);
  return {
      {"Connected", std::string(AFFIRMATIVE)},
      {"Connection", _connection_description(type)},
      {"Token", type.empty() ? std::string() : text(&LinkState::token_name)},
      {"Server GUID", text(&LinkState::server_guid)},
      {"Account", text(&LinkState::account)},
      {"Connected at", when},
  };
}

// Being unconnected is a normal answer with status 0; a link state that cannot be loaded is a
// failure with status 1.
std::optional<int> _cmd_status(Arguments args) {
  if (!args.empty()) return _fail(STATUS_NO_ARGUMENTS);
  if (!_is_connected()) {
    out(NOT_CONNECTED);
    return 0;
  }
  LinkState state;
  try {
    state = _load_connection_state();
  } catch (const std::exception& e) {
    return _fail(_error_text(e));
  }
  std::string report;
  for (const auto& [label, value] : _status_rows(state)) {
    if (value.empty()) continue;
    std::string head = std::string(label) + ":";
    // Pads the label to 14 columns with at least one space after the colon: “Token:” grows from 6
    // to 14, “Connected at:” from 13 to 14. A longer label would push its value to the right
    // instead of touching it.
    head.resize(std::max<std::size_t>(head.size() + 1, 14), ' ');
    report += head + value + "\n";
  }
  out(report);
  return 0;
}

// Revokes first and removes the state file last, all under the link lock. A run that fails halfway
// leaves the file, so the command can be repeated.
std::optional<int> _cmd_disconnect(Arguments args) {
  if (!args.empty()) return _fail(DISCONNECT_NO_ARGUMENTS);
  Quorix::Mkdir::ensure_directory_existence_and_mode(Paths::DIR, 0700);
  LinkLock lock;

  // A damaged link state file must not keep the tokens alive: warn and revoke them all.
  LinkState state;
  try {
    state = _load_connection_state();
  } catch (const std::exception& e) {
    err(_error_text(e) + "\n");
  }
  // Empty after a failed load, because state then still has its default values. The existence of
  // the file is what lets the command go on in that case.
  std::string stored_name = state.text_of(&LinkState::token_name);
  if (!connected_via_handshake() && stored_name.empty()) return _fail(NOT_LINKED);

  std::vector<std::string> names;
  // Keeps the first occurrence of a name and drops empty ones, so that no token is revoked twice.
  // With “a” stored and “b”, “a” listed, the result is “a”, “b”.
  auto add = [&](std::string name) {
    if (name.empty()) return;
    for (const auto& n : names)
      if (n == name) return;
    names.push_back(std::move(name));
  };
  add(stored_name);
  for (std::string_view name : TokenState::dashboard_token_names()) add(std::string(name));

  std::vector<std::string> failures;
  // One failure does not stop the loop: the remaining tokens are still revoked, and the failures
  // are reported together.
  for (const auto& name : names) {
    try {
      _revoke_api_token(name);
    } catch (const std::exception& e) {
      failures.push_back("“" + name + "” (" + _error_text(e) + ")");
    }
  }
  // Leaves before the state file is removed; _run prints the text, and unwinding releases the
  // lock.
  if (!failures.empty()) throw std::runtime_error(std::string(REVOCATIONS_FAILED) + join(failures) + ".");

  _clear_connection_state();
  out(std::string(DISCONNECTED) + std::string(REVOKED_BEGIN) + join(names) + "\n");
  return 0;
}

}  // namespace Quorix::WPDashboard::CLI
