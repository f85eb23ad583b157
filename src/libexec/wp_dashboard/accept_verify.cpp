// accept_verify: the whole request of accept.cgi, run by accept.cgi (exec, same environment)
// when the token must be verified; see Brelmont/CGI/WPDashboard/Accept.hpp.
#include "Brelmont/CGI/WPDashboard/Accept.hpp"

int main(int argc, char** argv) {
  return Brelmont::CGI::WPDashboard::Accept::program_main(argc, argv, Brelmont::CGI::WPDashboard::Accept::run);
}
