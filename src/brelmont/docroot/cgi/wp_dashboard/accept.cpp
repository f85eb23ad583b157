// accept.cgi: the endpoint the dashboard service sends the administrator's browser back to with
// its signed token; see Brelmont/CGI/WPDashboard/Accept.hpp for what a request does. It answers
// what needs no network request itself and hands a token to verify to accept_verify.
#include "Brelmont/CGI/WPDashboard/Accept.hpp"

int main(int argc, char** argv) {
  return Brelmont::CGI::WPDashboard::Accept::program_main(argc, argv, Brelmont::CGI::WPDashboard::Accept::run_front);
}
