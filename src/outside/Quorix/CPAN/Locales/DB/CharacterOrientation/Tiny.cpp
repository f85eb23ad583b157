#include "Quorix/CPAN/Locales/DB/CharacterOrientation/Tiny.hpp"

#include <unicode/uloc.h>

#include <algorithm>

namespace Quorix::CPAN::Locales::DB::CharacterOrientation::Tiny {

std::string get_orientation(std::string_view tag) {
  std::string id(tag.substr(0, 64));
  std::replace(id.begin(), id.end(), '-', '_');
  UErrorCode status = U_ZERO_ERROR;
  ULayoutType layout = uloc_getCharacterOrientation(id.c_str(), &status);
  if (U_SUCCESS(status) && layout == ULOC_LAYOUT_RTL) return "right-to-left";
  return "left-to-right";
}

}  // namespace Quorix::CPAN::Locales::DB::CharacterOrientation::Tiny
