#include "Quorix/Reseller.hpp"

#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "Quorix/LoadFile.hpp"

namespace Quorix::Reseller {

Value get_one_reseller_privs(std::string_view user) {
  Value privs = Value::object();
  // Most servers have no resellers file: answer without raising (and unwinding) an exception.
  if (user.empty() || ::access(RESELLERS_FILE.data(), F_OK) != 0) return privs;
  std::string text;
  try {
    text = LoadFile::loadfile(std::string(RESELLERS_FILE));
  } catch (const std::exception&) {
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || std::string_view(line).substr(0, colon) != user) continue;
    std::size_t start = colon + 1;
    while (start <= line.size()) {
      auto comma = line.find(',', start);
      if (comma == std::string::npos) comma = line.size();
      if (comma > start) privs[line.substr(start, comma - start)] = 1;
      start = comma + 1;
    }
    break;
  }
  return privs;
}

}  // namespace Quorix::Reseller
