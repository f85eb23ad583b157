// The verifying half of the request (see Accept.hpp): everything from the token's verification
// on, after the answers that need no network request.
#include <string>

#include "Brelmont/CGI/WPDashboard/Accept.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/WPDashboard/CLI.hpp"
#include "Quorix/WPDashboard/Challenge.hpp"
#include "Quorix/WPDashboard/JWT.hpp"

namespace Brelmont::CGI::WPDashboard::Accept {

int run() {
  auto token = _answer_without_network();
  if (!token) return 0;

  Quorix::WPDashboard::JWT::Claims claims;
  try {
    claims = Quorix::WPDashboard::JWT::validate_and_extract(*token);
  } catch (const std::exception& e) {
    _log_error(std::string(JWT_PREFIX) + Quorix::Exception::get_string(e));
    _render_error_page(_maketext(FAILURE_PHRASE));
    return 0;
  }

  try {
    Quorix::WPDashboard::Challenge::validate_or_die(claims.control_panel_challenge);
  } catch (const std::exception& e) {
    _log_error(std::string(CHALLENGE_PREFIX) + Quorix::Exception::get_string(e));
    _render_error_page(_maketext(FAILURE_PHRASE));
    return 0;
  }

  // The acceptance checks the challenge again under the link lock and spends it there, so that
  // two requests racing with one challenge cannot both go on; it is used once also when the
  // acceptance fails before that. Only this token's challenge is removed: one that
  // generate-link stored while the acceptance ran belongs to the next connection.
  try {
    Quorix::WPDashboard::CLI::accept_connection(claims);
  } catch (const std::exception& e) {
    Quorix::WPDashboard::Challenge::clear_if_matches(claims.control_panel_challenge);
    _log_error(std::string(ACCEPT_PREFIX) + Quorix::Exception::get_string(e));
    _render_error_page(_maketext(FAILURE_PHRASE));
    return 0;
  }

  _redirect_to_bmt();
  return 0;
}

}  // namespace Brelmont::CGI::WPDashboard::Accept
