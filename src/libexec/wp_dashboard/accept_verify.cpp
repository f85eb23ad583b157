// accept_verify: the whole request of accept.cgi, run by accept.cgi (exec, same environment)
// when the token must be verified; see Brelmont/CGI/WPDashboard/Accept.hpp.
#include "Brelmont/CGI/WPDashboard/Accept.hpp"
#include "Brelmont/Hooks.hpp"

int main(int argc, char** argv) {
  // The acceptance makes (and on failure revokes) the link's API token through the
  // interface's token calls.
  Brelmont::Hooks::install_token_calls();
  return Brelmont::CGI::WPDashboard::Accept::program_main(argc, argv, Brelmont::CGI::WPDashboard::Accept::run);
}
