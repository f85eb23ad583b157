/*
 * Random text comes from Get::getranddata, and the same text gives temporary files and directories
 * their unique names. The API call checks the requested length against its maximum before it
 * draws. Every naming function ends in get_tmp_file_by_name, which shortens the base once and then
 * tries candidates with a fresh trailer until one is accepted. Nothing is kept here between calls,
 * but the umask, which belongs to the whole process, is changed while candidates are tried.
 */
#include "Quorix/Rand.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Quorix/Exception.hpp"
#include "Quorix/Umask.hpp"

namespace Quorix::Rand {
namespace {

constexpr std::size_t TRAILER_LENGTH = 8;
// The 1 leaves room for the "." that joins the trailer to the name.
constexpr std::size_t MAX_NAME_PART = 255 - TRAILER_LENGTH - 1;
constexpr int MAX_TMP_ATTEMPTS = 50;
constexpr std::size_t API_DEFAULT_LENGTH = 16;

// The base with its last component cut to its last MAX_NAME_PART characters; runs of "/"
// become one.
std::string shortened(std::string_view base) {
  std::string out;
  std::size_t i = 0;
  bool first = true;
  while (true) {
    std::size_t slash = base.find('/', i);
    std::string_view part = base.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (!first) out += '/';
    first = false;
    if (slash == std::string_view::npos) {
      // The front is dropped because the suffix stands at the end: a component of 300 characters
      // loses its first 54.
      if (part.size() > MAX_NAME_PART) part = part.substr(part.size() - MAX_NAME_PART);
      out += part;
      break;
    }
    out += part;
    i = base.find_first_not_of('/', slash);
    if (i == std::string_view::npos) {
      out += '/';  // a base ending in "/" keeps it; the trailer then names a file in it
      break;
    }
  }
  return out;
}

}  // namespace

std::string getranddata(std::size_t length, const Get::Alphabet& alphabet, std::size_t pool_size) {
  return Get::getranddata(length, alphabet, pool_size);
}

std::optional<Value> api2(std::string_view function) {
  if (function == "getranddata") return Value{{"allow_demo", 1}};
  return std::nullopt;
}

Value api2_getranddata(const Value& options) {
  const Value& given = member(options, "length");
  std::size_t length = truth(given) ? Get::parse_length(text(given)) : API_DEFAULT_LENGTH;
  // The length comes from the caller of the API: without a bound one request could take all memory.
  if (length > API_MAX_LENGTH)
    throw Exception::InvalidParameter("The length “[_1]” is above the largest one allowed, [_2].",
                                      {text(given), API_MAX_LENGTH},
                                      {{"length", text(given)}, {"maximum", API_MAX_LENGTH}});
  return Value{{"random", Get::getranddata(length)}};
}

TmpFile get_tmp_file_by_name(std::string_view template_, std::string_view suffix, int type, int open_mode) {
  std::string sfx(suffix.empty() ? DEFAULT_SUFFIX : suffix);
  if (sfx.front() != '.') sfx.insert(sfx.begin(), '.');
  const std::string base = shortened(std::string(template_) + sfx);

  TmpFile result;
  std::string candidate;
  int last_error = 0;
  int attempts = 0;
  auto next_candidate = [&] { candidate = base + "." + Get::getranddata(TRAILER_LENGTH); };
  auto acceptable = [&]() -> bool {
    if (open_mode == SKIP_OPEN) {
      // lstat does not follow links, so a dangling symbolic link counts as a taken name. Nothing
      // is created in this mode.
      struct stat st {};
      if (::lstat(candidate.c_str(), &st) == 0) {
        last_error = EEXIST;
        return false;
      }
      // Only ENOENT shows that the name is free; another error, such as EACCES, is kept for the
      // message and refuses the candidate.
      return errno == ENOENT || (last_error = errno, false);
    }
    if (type == TYPE_DIR) {
      if (::mkdir(candidate.c_str(), 0700) == 0) return true;
    } else {
      int fd = ::open(candidate.c_str(), WRONLY_CREAT_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        result.handle = Handle(fd);
        return true;
      }
    }
    // Saved at once, since drawing the next candidate makes system calls that may change errno.
    last_error = errno;
    return false;
  };
  {
    Umask mask{0};
    next_candidate();
    while (++attempts < MAX_TMP_ATTEMPTS && !acceptable()) next_candidate();
  }
  // The counter rises before each try, so success on the 49th leaves it at 49 and 50 means that
  // all 49 failed.
  if (attempts >= MAX_TMP_ATTEMPTS) {
    std::string error = std::strerror(last_error);
    throw Exception::TempFile("The system failed to create a temporary file or directory at “[_1]”: [_2]",
                              {candidate, error}, {{"path", candidate}, {"error", error}});
  }
  result.path = std::move(candidate);
  return result;
}

std::string get_tmp_dir_by_name(std::string_view template_, std::string_view suffix) {
  // DO_OPEN matters even for a directory: SKIP_OPEN is tested first and would return before mkdir.
  return get_tmp_file_by_name(template_, suffix, TYPE_DIR, DO_OPEN).path;
}

TmpFile gettmpfile() { return get_tmp_file_by_name(TMP_FILE_TEMPLATE); }
std::string gettmpdir() { return get_tmp_dir_by_name(TMP_DIR_TEMPLATE); }

}  // namespace Quorix::Rand
