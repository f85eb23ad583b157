#include "Brelmont/CGI/WPDashboard/Accept.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <cstdlib>
#include <string>

#include "Brelmont/ACLS.hpp"
#include "Brelmont/Hooks.hpp"
#include "Quorix/Encoder/URI.hpp"
#include "Quorix/App.hpp"
#include "Quorix/BinCheck.hpp"
#include "Quorix/Carp.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Logger.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Template.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/Value.hpp"
#include "Quorix/WPDashboard/CLI.hpp"

namespace Brelmont::CGI::WPDashboard::Accept {

namespace {

constexpr std::string_view PAGE_HEADER = "Content-type: text/html\r\n\r\n";
constexpr std::string_view REDIRECT_STATUS = "Status: 302 Found\r\n";
constexpr std::string_view REDIRECT_LOCATION = "Location: ";
constexpr std::string_view REDIRECT_PATH = "/brelmont/wp_dashboard.html\r\n";
constexpr std::string_view REDIRECT_END = "\r\n";
constexpr std::string_view REFUSAL_STATUS = "Status: 403 Forbidden\r\n";
constexpr std::string_view REFUSAL_TYPE = "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n";
constexpr std::string_view REFUSAL_BODY = "Access denied\n";

// Whether the answer has begun: a header has been printed.
bool answer_begun = false;

void print(std::string_view text) {
  answer_begun = true;
  std::fwrite(text.data(), 1, text.size(), stdout);
}

using Quorix::Text::env;
using Quorix::Text::strip_line_feed;

// A security token is a path prefix; one with a control character (a line feed above all)
// could end the Location header early and add headers of its own, so it counts as empty.
bool has_control_character(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// An error that nothing catches ends the program through Quorix::Carp's fatal-error handler.
// The reader still gets a page, and never the error itself (standard error, the web service's
// error log, has it with its trace): before anything was answered, the error page, which is
// then the whole answer; after, the handler's notice block ends what was printed.
void on_fatal_error(const std::string&) {
  if (answer_begun) return;
  try {
    _render_error_page(_maketext(FAILURE_PHRASE));
    std::fflush(stdout);
    Quorix::Carp::OUTPUT_FORMAT = "suppress";
  } catch (...) {
    if (!answer_begun) print(PAGE_HEADER);
  }
}

}  // namespace

std::optional<std::string_view> find_jwt(std::string_view query) {
  constexpr std::string_view name = "jwt=";
  for (std::size_t i = 0; i < query.size(); ++i) {
    std::size_t start;
    if (i == 0 && query.substr(0, name.size()) == name) start = name.size();
    else if (query[i] == '&' && query.substr(i + 1, name.size()) == name) start = i + 1 + name.size();
    else continue;
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    if (end > start) return query.substr(start, end - start);
  }
  return std::nullopt;
}

std::string percent_decode(std::string_view text) {
  // %XX only, one byte per escape, never rescanned; '+' stays as it is.
  return Quorix::Encoder::URI::uri_decode_str_noform(text);
}

void _log_error(std::string_view message) {
  Quorix::Logger::create()->warn(std::string(LOG_PREFIX) + strip_line_feed(std::string(message)));
}

void _log_error(const std::exception& error) { _log_error(Quorix::Exception::get_string(error)); }

void _render_error_page(const std::string& message) {
  std::string title = _maketext(TITLE_PHRASE);
  auto lh = Quorix::Locale::lh();
  // The page says which language it is in, as HTML wants it ("pt-BR", not "pt_br"), and which
  // way it is written.
  std::string lang = lh->get_language_tag();
  for (char& c : lang)
    if (c == '_') c = '-';
  std::string dir = lh->get_html_dir_attr().value_or("ltr");
  print(PAGE_HEADER);
  Quorix::Template::process_template(
      SERVICE_NAME, {{"template_file", ERROR_TEMPLATE},
                     {"data", {{"title", title}, {"error_message", message}, {"lang", lang}, {"dir", dir}}}});
}

void _redirect_to_bmt() {
  std::string token = env("qu_security_token");
  if (has_control_character(token)) token.clear();
  print(REDIRECT_STATUS);
  print(std::string(REDIRECT_LOCATION) + token + std::string(REDIRECT_PATH));
  print(REDIRECT_END);
}

std::string _maketext(const char* phrase) { return Quorix::Locale::lh()->maketext(phrase); }

std::optional<std::string> _answer_without_network() {
  Quorix::App::appname(SERVICE_NAME);
  Brelmont::ACLS::init_acls();
  if (!Brelmont::ACLS::hasroot()) {
    print(REFUSAL_STATUS);
    print(REFUSAL_TYPE);
    print(REFUSAL_BODY);
    return std::nullopt;
  }

  Quorix::Locale::lh();  // the reader's language is settled before anything is shown

  std::string query = env("QUERY_STRING");
  auto encoded = find_jwt(query);
  if (!encoded) {
    _render_error_page(_maketext(MISSING_TOKEN_PHRASE));
    return std::nullopt;
  }
  std::string token = percent_decode(*encoded);

  if (Quorix::WPDashboard::CLI::connected_via_handshake()) {
    _redirect_to_bmt();
    return std::nullopt;
  }
  return token;
}

int program_main(int argc, char** argv, int (*request)()) {
  // Warnings and fatal errors are reported with a time stamp (and a page block) from here on;
  // the page never shows the error's text or trace.
  Quorix::Carp::SHOW_TRACE = false;
  Quorix::Carp::enable({}, on_fatal_error);
  // Every answer may be a page of the administration interface, in its theme.
  Brelmont::Hooks::install_theme();
  try {
    // The self-check words report and end the process here; anything else is a request.
    Quorix::BinCheck::process(argc, argv);
    int status = request();
    std::fflush(stdout);
    return status;
  } catch (const std::exception& e) {
    std::string text = Quorix::Exception::get_string(e);
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
  }
}

int run_front() {
  if (!_answer_without_network()) return 0;
  std::fflush(stdout);
  // The endpoint's own name stays the program name: the log lines of the request name it.
  char* argv[] = {program_invocation_name ? program_invocation_name : const_cast<char*>(VERIFY_PROGRAM), nullptr};
  ::execv(VERIFY_PROGRAM, argv);
  throw std::runtime_error(std::string("The system could not run “") + VERIFY_PROGRAM + "”: " + std::strerror(errno));
}

}  // namespace Brelmont::CGI::WPDashboard::Accept
