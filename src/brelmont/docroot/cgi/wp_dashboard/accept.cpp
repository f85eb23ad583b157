// accept.cgi: the endpoint the dashboard service sends the administrator's browser back to with
// its signed token; see Brelmont/CGI/WPDashboard/Accept.hpp for what a request does. It answers
// what needs no network request itself and hands a token to verify to accept_verify.
#include <cstdio>
#include <exception>

#include "Brelmont/CGI/WPDashboard/Accept.hpp"
#include "Quorix/BinCheck.hpp"
#include "Quorix/Exception.hpp"

int main(int argc, char** argv) {
  try {
    // The self-check words report and end the process here; anything else is a request.
    Quorix::BinCheck::process(argc, argv);
    int status = Brelmont::CGI::WPDashboard::Accept::run_front();
    std::fflush(stdout);
    return status;
  } catch (const std::exception& e) {
    // Nothing has been answered yet: the web service answers on the program's behalf.
    std::string text = Quorix::Exception::get_string(e);
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
  }
}
