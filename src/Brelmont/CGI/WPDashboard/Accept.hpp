// Brelmont::CGI::WPDashboard::Accept: the request handling of the endpoint
// brelmont/docroot/cgi/wp_dashboard/accept.cgi, the last step of linking this server to the
// WordPress dashboard service.
//
//   return Brelmont::CGI::WPDashboard::Accept::run_front();   // accept.cgi
//   return Brelmont::CGI::WPDashboard::Accept::run();         // VERIFY_PROGRAM
//
// The program starts once per request, and loading the HTTPS and token libraries costs more
// than every answer that needs no network request. So accept.cgi itself carries only what the
// refusal, the missing-token page and the already-linked redirect need (Accept.cpp); when the
// token must be verified it replaces itself (exec, same environment) by VERIFY_PROGRAM, which
// runs the whole request (AcceptVerify.cpp) and so answers exactly as one program would.
//
// It reads the CGI environment (REMOTE_USER through the access lists, QUERY_STRING,
// qu_security_token), writes one whole HTTP response to standard output and returns the exit
// status: 0 on every path that answers (refusal, error page, redirect). Verification,
// challenge and acceptance failures are logged as warnings and shown as one generic localised
// page; the details never reach the page. A failure before any answer can be given (access
// lists, locale, the link check, removing the used challenge) is thrown to main, which reports
// it on standard error with a non-zero status so that the web service answers instead.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace Brelmont::CGI::WPDashboard::Accept {

// The administration service's name: the application name and the renderer's service.
inline constexpr std::string_view SERVICE_NAME = "brelmont";
// The error page's template, below the administration service's template directories.
inline constexpr std::string_view ERROR_TEMPLATE = "wp_dashboard/error_page.tmpl";
// The program that runs a request whose token must be verified (outside the document root).
inline constexpr const char* VERIFY_PROGRAM = "/usr/local/quorix/libexec/wp_dashboard/accept_verify";

// Phrases shown to the administrator (localised by the locale handle) and the log prefixes.
inline constexpr const char* MISSING_TOKEN_PHRASE =
    "The request has no connection token. Start the connection again from the dashboard.";
inline constexpr const char* FAILURE_PHRASE = "The system could not connect to the WordPress dashboard.";
inline constexpr const char* TITLE_PHRASE = "WordPress Dashboard Link";
inline constexpr std::string_view LOG_PREFIX = "wp_dashboard accept.cgi: ";
inline constexpr std::string_view JWT_PREFIX = "JWT validation failed: ";
inline constexpr std::string_view CHALLENGE_PREFIX = "Challenge validation failed: ";
inline constexpr std::string_view ACCEPT_PREFIX = "The connection acceptance failed: ";

// The encoded `jwt` value: the first occurrence at the start of the query or right after a
// `&` whose value (up to the next `&` or the end) is non-empty. Nothing when there is none.
std::optional<std::string_view> find_jwt(std::string_view query);

// Every %XX (two hexadecimal digits) becomes the one byte it names, left to right, without
// rescanning; everything else, `+` included, stays as it is.
std::string percent_decode(std::string_view text);

// A warning in the standard log: the endpoint's prefix and the text of the value.
void _log_error(std::string_view message);
void _log_error(const std::exception& error);

// The generic error page (header and rendered template) with an already localised message, in
// the reader's language tag and writing direction.
void _render_error_page(const std::string& message);

// The redirect into the administration interface under the session's security token.
void _redirect_to_bmt();

// A phrase in the reader's language.
std::string _maketext(const char* phrase);

// Steps that need no network request: the application name, the access check (refusal), the
// token parameter (missing-token page) and the link check (redirect). Nothing when one of them
// answered; else the decoded token, to be verified.
std::optional<std::string> _answer_without_network();

// accept.cgi: answers what needs no network request, else execs VERIFY_PROGRAM.
int run_front();
// main() of both programs: enables the error handlers of Quorix/Carp.hpp, installs the
// administration theme for the pages (Brelmont/Hooks.hpp), runs the start-up self-check, then
// the request; an error that escapes (nothing has been answered yet) goes to
// standard error with status 1, so that the web service answers on the program's behalf. An
// error that nothing catches (std::terminate) is reported with its trace on standard error
// only: the reader gets the error page when nothing was answered yet, else the handler's
// notice block after what was printed.
int program_main(int argc, char** argv, int (*request)());
// The whole request; the exit status.
int run();

}  // namespace Brelmont::CGI::WPDashboard::Accept
