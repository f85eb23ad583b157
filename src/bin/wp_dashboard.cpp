// wp_dashboard: the administrator's command line of the dashboard link (generate-link, status,
// disconnect); see Quorix/WPDashboard/CLI.hpp. The exit status is the command's.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Brelmont/Hooks.hpp"
#include "Quorix/BinCheck.hpp"
#include "Quorix/Carp.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/WPDashboard/CLI.hpp"

namespace CLI = Quorix::WPDashboard::CLI;

int main(int argc, char** argv) {
  // Warnings and errors that nothing catches are reported with a time stamp on standard error;
  // a command line has no page to show them on.
  Quorix::Carp::OUTPUT_FORMAT = "suppress";
  Quorix::Carp::enable();
  // disconnect revokes the link's tokens through the interface's token calls.
  Brelmont::Hooks::install_token_calls();
  try {
    Quorix::BinCheck::process(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    // The link's files and the token store belong to root: another user would be told "not
    // connected" by a directory it may not enter, or fail half-way through a disconnect.
    bool command =
        !args.empty() && std::ranges::any_of(CLI::COMMANDS, [&](const CLI::Command& c) { return c.word == args[0]; });
    if (command && ::geteuid() != 0) {
      std::fputs("wp_dashboard must be run as root.\n", stderr);
      return 1;
    }
    int status = CLI::run(args);
    std::fflush(stdout);
    return status;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", Quorix::Exception::get_string(e).c_str());
    return 1;
  }
}
