#include "Quorix/Server/Utils.hpp"

#include <unistd.h>

#include <string>

#include "Quorix/LoadFile.hpp"

namespace Quorix::Server::Utils {
namespace {

// The name and parent of a process from /proc/<pid>/stat: "pid (comm) state ppid ...".
bool read_stat(pid_t pid, std::string& comm, pid_t& parent) {
  std::string line;
  try {
    // Files under /proc report a size of 0: read without the existence check.
    line = LoadFile::loadfile("/proc/" + std::to_string(pid) + "/stat", {{"skip_exists_check", 1}});
  } catch (const std::exception&) {
    return false;
  }
  line = line.substr(0, line.find('\n'));
  if (line.empty()) return false;
  auto open = line.find('(');
  auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  comm = line.substr(open + 1, close - open - 1);
  std::size_t p = close + 2;  // past ") "
  p = line.find(' ', p);      // past the state
  if (p == std::string::npos) return false;
  try {
    parent = static_cast<pid_t>(std::stol(line.substr(p + 1)));
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

bool is_subprocess_of_qusrvd() {
  static pid_t answered_for = 0;
  static bool answer = false;
  pid_t self = ::getpid();
  if (answered_for == self) return answer;
  answer = false;
  pid_t pid = ::getppid();
  for (int hops = 0; pid > 1 && hops < 64; ++hops) {
    std::string comm;
    pid_t parent = 0;
    if (!read_stat(pid, comm, parent)) break;
    if (comm == "qusrvd") {
      answer = true;
      break;
    }
    pid = parent;
  }
  answered_for = self;
  return answer;
}

}  // namespace Quorix::Server::Utils
