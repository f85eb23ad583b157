// Brelmont::Theme: the administration interface's current theme. Stand-in for the product
// module of that name, which ships outside this program.
//
//   std::string theme = Brelmont::Theme::gettheme();
//
// The theme is the first line of THEME_FILE when that file exists and names one, else
// DEFAULT_THEME. The name is returned as found; callers that build paths from it check it.
#pragma once

#include <string>
#include <string_view>

namespace Brelmont::Theme {

inline constexpr std::string_view THEME_FILE = "/var/quorix/brelmont/theme";
inline constexpr std::string_view DEFAULT_THEME = "basic";

std::string gettheme();

}  // namespace Brelmont::Theme
