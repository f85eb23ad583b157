#include "Quorix/WPDashboard/StateFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Quorix/Exception.hpp"
#include "Quorix/JSON.hpp"

namespace Quorix::WPDashboard::StateFile {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void fail(const char* path, const std::string& why) {
  throw std::runtime_error(std::string("The file “") + path + "” " + why);
}

}  // namespace

std::optional<Value> read(const char* path) {
  Fd f{::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (f.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) fail(path, "is a symbolic link, not a regular file; it is not read.");
    fail(path, std::string("could not be opened: ") + std::strerror(errno) + ".");
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0) fail(path, std::string("could not be examined: ") + std::strerror(errno) + ".");
  if (!S_ISREG(st.st_mode)) fail(path, "is not a regular file; it is not read.");
  if (static_cast<std::size_t>(st.st_size) > MAX_BYTES) fail(path, "is too large to be a state file; it is not read.");
  std::string text;
  text.resize(static_cast<std::size_t>(st.st_size) + 1);  // one more: a file that grew shows
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(f.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(path, std::string("could not be read: ") + std::strerror(errno) + ".");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > static_cast<std::size_t>(st.st_size)) fail(path, "changed while it was read.");
  text.resize(got);
  if (text.empty()) return Value(nullptr);
  try {
    return Quorix::JSON::Load(text);
  } catch (const std::exception& e) {
    std::string why = Quorix::Exception::get_string(e);
    if (!why.empty() && why.back() == '\n') why.pop_back();
    fail(path, "does not hold valid JSON (" + why + ").");
  }
}

}  // namespace Quorix::WPDashboard::StateFile
