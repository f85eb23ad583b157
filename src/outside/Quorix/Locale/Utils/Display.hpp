// Quorix::Locale::Utils::Display (stand-in): the maps behind the language menus.
//
//   Value menu = get_locale_menu_hashref(lh);          // installed: tag -> name in that language
//   Value more = get_non_existent_locale_menu_hashref(lh);  // shipped tags not installed here
//
// Names come from the locales database; a language it cannot name is shown by its tag. The
// further arguments of the product's module (sorting, a current-locale mark) are accepted and
// not used. Never throws.
#pragma once

#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::Locale {
class Handle;
}

namespace Quorix::Locale::Utils::Display {

Value get_locale_menu_hashref(Quorix::Locale::Handle& lh, const std::vector<Value>& args = {});
Value get_non_existent_locale_menu_hashref(Quorix::Locale::Handle& lh, const std::vector<Value>& args = {});

}  // namespace Quorix::Locale::Utils::Display
