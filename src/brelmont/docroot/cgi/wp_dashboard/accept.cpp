// accept.cgi: the endpoint the dashboard service sends the administrator's browser back to with
// its signed token; see Brelmont/CGI/WPDashboard/Accept.hpp for what a request does. It answers
// what needs no network request itself and hands a token to verify to accept_verify.
#include <cstdio>
#include <cstdlib>

#include "Brelmont/CGI/WPDashboard/Accept.hpp"

int main(int argc, char** argv) {
  const int status =
      Brelmont::CGI::WPDashboard::Accept::program_main(argc, argv, Brelmont::CGI::WPDashboard::Accept::run_front);
  // The answer is written and every request-scoped object is gone; what is left are the
  // process-wide caches (handles, templates, the ACL catalogue), whose destruction is a tenth
  // of a quick answer's work and changes nothing outside the process. Flush and leave.
  std::fflush(nullptr);
  std::_Exit(status);
}
