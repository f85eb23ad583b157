#include "Quorix/Config/LoadQuConf.hpp"

#include <string>

#include "Quorix/KeepErrno.hpp"
#include "Quorix/LoadFile.hpp"
#include "Quorix/QUCONF.hpp"

namespace Quorix::Config::LoadQuConf {

Value parse(std::string_view text) {
  Value conf = Value::object();
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(line.substr(0, eq));
    if (!conf.contains(key)) conf[key] = std::string(line.substr(eq + 1));
  }
  return conf;
}

const Value& loadConfig() {
  static bool loaded = false;
  Value& conf = QUCONF();
  if (loaded) return conf;
  loaded = true;
  KeepErrno keep;
  std::string text;
  try {
    text = LoadFile::loadfile(std::string(QUCONF_FILE));
  } catch (const std::exception&) {
    return conf;  // no configuration file: every setting has its default
  }
  Value file = parse(text);
  for (auto it = file.begin(); it != file.end(); ++it)
    if (!conf.contains(it.key())) conf[it.key()] = it.value();
  return conf;
}

}  // namespace Quorix::Config::LoadQuConf
