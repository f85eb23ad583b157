// Quorix::Template::Globber: the template file globbing behind Quorix::Template::globber.
// Stand-in for the product module of that name, which ships outside this program.
//
//   Value files = Quorix::Template::Globber::globber({"/usr/local/quorix/share/templates/*/*.tmpl"});
//
// Each argument is a glob(3) pattern; the result is the list of matching paths, in order, each
// pattern's matches sorted. A pattern without matches adds nothing.
#pragma once

#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::Template::Globber {

Value globber(const std::vector<Value>& patterns);

}  // namespace Quorix::Template::Globber
