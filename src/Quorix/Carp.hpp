// Quorix::Carp: stack traces with secrets masked, and the time stamp of error reports.
//
//   throw std::runtime_error(Quorix::Carp::safe_longmess("Failed to open “" + path + "”"));
//
// safe_longmess gives the message followed by the call stack, one frame per line, starting at
// the first frame outside the modules marked internal (Quorix::Carp itself, and whatever
// mark_internal added: the logger marks itself and Quorix::Debug). The text then goes through
// sanitize_longmess, which masks every quoted string on a line that names a secret (a password,
// token, key, ...) or belongs to a function that handles secrets, so traces can be logged.
//
// enable() installs the process-wide handlers: a warning raised with Carp::warn and an error
// that nothing catches (std::terminate) are reported with a time stamp and the page being
// parsed (Quorix::Parser::Vars::file, else "unknown") on standard error and, unless
// OUTPUT_FORMAT says otherwise, as a short or HTML error block on standard output (typed by
// the level word: ERROR_LEVEL or WARN_LEVEL, the logger's words too). The block goes through
// stdio after what stdout already holds, so it follows the page printed so far. The product's
// programs enable them at start-up; a program whose reader must not see the error itself (a
// CGI program) clears SHOW_TRACE, so that its blocks carry the notice alone. An error is
// reported by its what(), unless its type also derives from Carp::Reportable and so gives its
// own report text (the exception tree, the template engine's error): this module stays below
// every error type it reports.
//
// Function names come from the program file's symbol table (read once, on the first trace) and
// the shared libraries' dynamic symbols; a frame without a name (a stripped program) shows as
// its object file and offset. Nothing here throws of its own accord.
#pragma once

#include <ctime>
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace Quorix::Carp {

// The page output format of the handlers' reports: "html", "xml" or anything else for plain
// text; "suppress" and "disable" print nothing to the page.
inline std::string_view OUTPUT_FORMAT = "html";
// The types of the page blocks; the logger's level words of warn and error are the same.
inline constexpr std::string_view WARN_LEVEL = "warn";
inline constexpr std::string_view ERROR_LEVEL = "error";
inline bool VERBOSE = false;    // ignorable warnings go to the page too
inline bool SHOW_TRACE = true;  // HTML reports carry the error text, not only the notice
// A warning that begins so is ignorable: it is not shown on the page unless VERBOSE.
inline constexpr std::string_view IGNORABLE_WARNING = "Use of uninitialized value";

// Names whose quoted values are masked, and functions whose quoted arguments are masked.
inline constexpr std::string_view SAFE_LONGMESS_KEY_REGEXP_ITEMS[] = {
    "pass",          "password",   "passwd",      "passphrase",  "secret",         "token",   "api_token",
    "jwt",           "key",        "privkey",     "private_key", "cookie",         "session", "auth",
    "authorization", "credential", "credentials", "challenge",   "security_token",
};
inline constexpr std::string_view SAFE_LONGMESS_FUNCTION_REGEXP_ITEMS[] = {
    "Quorix::Security::Authn::APITokens", "Brelmont::API::V1::Tokens",      "Quorix::WPDashboard::Client",
    "Quorix::WPDashboard::JWT",           "Quorix::WPDashboard::Challenge", "Quorix::Rand::getranddata",
};

// The message, a line feed, and the trace below the caller.
std::string safe_longmess(std::string_view message);

// The same for a trace taken earlier with backtrace(3) (a scope guard keeps its creation's).
std::string safe_longmess_of(std::string_view message, void* const* frames, int count);

// Masks quoted strings on lines that name a secret; the text ends with a line feed.
std::string sanitize_longmess(std::string_view text);

// Frames of functions whose name begins with prefix are left out of traces from now on.
void mark_internal(std::string_view prefix);

// An error type whose report says more than its what() derives from this besides
// std::exception (never instead of it): error_text then gives report_text().
class Reportable {
 public:
  virtual std::string report_text() const = 0;

 protected:
  Reportable() = default;
  Reportable(const Reportable&) = default;
  Reportable& operator=(const Reportable&) = default;
  ~Reportable() = default;
};

// Each callback gets the report's text; before_die and after_die run only for fatal errors.
using Callback = std::function<void(const std::string& text)>;
bool enable(Callback before_warn_or_die = {}, Callback before_die = {}, Callback after_die = {});
// Raises a warning: through the handler once enabled, else onto standard error as it is. A
// warning raised inside a function whose name holds QUIET_FUNCTION_TEXT (the reporting code
// itself, in this namespace) is not reported again. An error object is reported by its
// error_text.
inline constexpr std::string_view QUIET_FUNCTION_TEXT = "Carp::";
void warn(std::string_view message, std::source_location where = std::source_location::current());
void warn(const std::exception& error, std::source_location where = std::source_location::current());
// The report text of an error (before the trace is added): report_text() of a Reportable,
// else what().
std::string error_text(const std::exception& error);
// How many warnings and fatal errors the handlers reported.
int error_count();
// The HTML block of a report (the error text is HTML-escaped here).
std::string _generate_html_error_message(std::string_view type, std::string_view container_message,
                                         std::string_view error_message);

// Local time with the system's UTC offset: "2027-01-01 00:30:00 +0100".
std::string timestamp(std::time_t t);
std::string timestamp();

}  // namespace Quorix::Carp
