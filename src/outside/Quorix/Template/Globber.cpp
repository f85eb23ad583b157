/*
 * Collects the paths of each pattern through the C library's glob; g starts zeroed, so globfree is
 * valid even after a failed match.
 */
#include "Quorix/Template/Globber.hpp"

#include <glob.h>

namespace Quorix::Template::Globber {

Value globber(const std::vector<Value>& patterns) {
  Value out = Value::array();
  for (const auto& p : patterns) {
    glob_t g{};
    if (::glob(Quorix::text(p).c_str(), 0, nullptr, &g) == 0)
      for (std::size_t k = 0; k < g.gl_pathc; ++k) out.push_back(g.gl_pathv[k]);
    ::globfree(&g);
  }
  return out;
}

}  // namespace Quorix::Template::Globber
