#include "Quorix/WPDashboard/StateFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Quorix/Exception.hpp"
#include "Quorix/FileHandle.hpp"
#include "Quorix/FileUtils/Open.hpp"
#include "Quorix/JSON.hpp"

namespace Quorix::WPDashboard::StateFile {

namespace {

[[noreturn]] void fail(const char* path, const std::string& why) {
  throw std::runtime_error(std::string("The file “") + path + "” " + why);
}

}  // namespace

std::optional<Value> read(const char* path) {
  FileHandle f;
  if (!FileUtils::Open::open_regular(f, path, O_RDONLY)) {
    if (errno == ENOENT) return std::nullopt;
    fail(path, "could not be opened: " + FileUtils::Open::open_regular_error_text(errno) + ".");
  }
  struct stat st;
  if (::fstat(f.fileno(), &st) != 0) fail(path, std::string("could not be examined: ") + std::strerror(errno) + ".");
  if (static_cast<std::size_t>(st.st_size) > MAX_BYTES) fail(path, "is too large to be a state file; it is not read.");
  std::string text;
  text.resize(static_cast<std::size_t>(st.st_size) + 1);  // one more: a file that grew shows
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(f.fileno(), text.data() + got, text.size() - got);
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
