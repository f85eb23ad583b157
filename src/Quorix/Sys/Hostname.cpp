#include "Quorix/Sys/Hostname.hpp"

#include <algorithm>

#include "Quorix/Debug.hpp"
#include "Quorix/LoadFile.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Sys/Hostname/Fallback.hpp"
#include "Quorix/Sys/Uname.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Sys::Hostname {
namespace {

constexpr char SEPARATOR = '.';

std::string& cachedhostname() {
  static std::string name;
  return name;
}

// Host names compare without regard to case; the system hands them out in lower case.
std::string mapped(const std::string& s) { return Text::to_lower(s); }

std::string _gethostname(bool nocache) {
  if (nocache) Uname::clearcache();
  try {
    const std::string& node = Uname::get_uname_cached()[1];
    if (!node.empty() && node.find(SEPARATOR) != std::string::npos) return mapped(node);
  } catch (const std::exception&) {
    // The next source may still know the name.
  }
  try {
    if (LoadModule::load_code_module("Quorix::Sys::Hostname::Fallback") == "Quorix::Sys::Hostname::Fallback") {
      std::string canonical = Fallback::get_canonical_hostname();
      if (!canonical.empty()) return mapped(canonical);
    }
  } catch (const std::exception&) {
    // A resolver that fails is passed over: the file is the last word.
  }
  try {
    LoadModule::load_code_module("Quorix::LoadFile");
    std::string content = LoadFile::loadfile(std::string(HOSTNAME_FILE), {{"skip_exists_check", 1}});
    if (!content.empty() && content.back() == '\n') content.pop_back();
    if (!content.empty()) {
      content = mapped(content);
      std::erase_if(content, [](unsigned char c) { return c <= ' ' || c == 0x7f; });
      return content;
    }
  } catch (const std::exception&) {
  }
  Debug::log_warn("The system could not determine its host name.");
  return {};
}

}  // namespace

std::string gethostname(bool nocache) {
  std::string& cache = cachedhostname();
  if (!nocache && !cache.empty()) return cache;
  std::string name = _gethostname(nocache);
  if (!name.empty()) cache = mapped(name);
  return name;
}

std::string shorthostname() {
  std::string name = gethostname();
  auto dot = name.find(SEPARATOR);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace Quorix::Sys::Hostname
