#include "Brelmont/Theme.hpp"

#include <fstream>

namespace Brelmont::Theme {

std::string gettheme() {
  std::ifstream in{std::string(THEME_FILE)};
  std::string line;
  if (in && std::getline(in, line) && !line.empty()) return line;
  return std::string(DEFAULT_THEME);
}

}  // namespace Brelmont::Theme
