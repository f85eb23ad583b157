// Quorix::JS::Variations (stand-in): the names of a script's variants. A script "app.js" may
// ship minified ("app.min.js"); its locale-specific files hang off the base name.
//
//   get_base_file("/x/app.min.js", "-%s.js")   // "/x/app-%s.js"
//
// The base file is the path without ".js" and without a ".min" before it, followed by the
// suffix. A path that does not end in ".js" is returned with the suffix appended.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::JS::Variations {

std::string get_base_file(std::string_view path, std::string_view suffix);

}  // namespace Quorix::JS::Variations
