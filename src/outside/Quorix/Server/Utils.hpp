// Stand-in for the product's server utilities (outside this program): only the question the
// logger asks. The real module knows the web service daemon's process; this one walks the
// parent processes in /proc and looks for the daemon's name.
//
//   if (Quorix::Server::Utils::is_subprocess_of_qusrvd()) ...   // log to standard error
#pragma once

namespace Quorix::Server::Utils {

// True when an ancestor of this process is the administration web service daemon (qusrvd).
// Answered once per process id.
bool is_subprocess_of_qusrvd();

}  // namespace Quorix::Server::Utils
