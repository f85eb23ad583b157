#include "Brelmont/Theme.hpp"

#include <unistd.h>

#include <exception>

#include "Quorix/LoadFile.hpp"

namespace Brelmont::Theme {

std::string gettheme() {
  // Most servers have no theme file: answer without raising (and unwinding) an exception.
  if (::access(THEME_FILE.data(), F_OK) != 0) return std::string(DEFAULT_THEME);
  std::string text;
  try {
    // Close-on-exec, so a program started later never inherits the descriptor.
    text = Quorix::LoadFile::loadfile(std::string(THEME_FILE));
  } catch (const std::exception&) {
    // No theme file, or one that cannot be read: the default theme.
    return std::string(DEFAULT_THEME);
  }
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty()) return line;
  return std::string(DEFAULT_THEME);
}

}  // namespace Brelmont::Theme
