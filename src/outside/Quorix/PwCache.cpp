#include "Quorix/PwCache.hpp"

#include <pwd.h>

#include <vector>

#include "Quorix/KeepErrno.hpp"

namespace Quorix {

std::optional<std::string>& user() {
  static std::optional<std::string> value;
  return value;
}

std::optional<std::string>& homedir() {
  static std::optional<std::string> value;
  return value;
}

namespace PwCache {

namespace {

template <class Field>
std::string lookup(uid_t uid, Field field) {
  KeepErrno keep;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
  const char* s = field(*found);
  return s ? s : "";
}

}  // namespace

std::string getusername(uid_t uid) {
  return lookup(uid, [](const passwd& p) { return p.pw_name; });
}

std::string gethomedir(uid_t uid) {
  return lookup(uid, [](const passwd& p) { return p.pw_dir; });
}

}  // namespace PwCache
}  // namespace Quorix
