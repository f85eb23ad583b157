// accept_verify: the whole request of accept.cgi, run by accept.cgi (exec, same environment)
// when the token must be verified; see Brelmont/CGI/WPDashboard/Accept.hpp.
#include <cstdio>
#include <exception>

#include "Brelmont/CGI/WPDashboard/Accept.hpp"
#include "Quorix/BinCheck.hpp"
#include "Quorix/Exception.hpp"

int main(int argc, char** argv) {
  try {
    // The self-check words report and end the process here; anything else is a request.
    Quorix::BinCheck::process(argc, argv);
    int status = Brelmont::CGI::WPDashboard::Accept::run();
    std::fflush(stdout);
    return status;
  } catch (const std::exception& e) {
    // Nothing has been answered yet: the web service answers on the program's behalf.
    std::string text = Quorix::Exception::get_string(e);
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
  }
}
