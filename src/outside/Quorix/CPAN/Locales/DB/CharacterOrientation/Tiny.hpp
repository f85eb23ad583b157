// Quorix::CPAN::Locales::DB::CharacterOrientation::Tiny (stand-in): the writing direction of a
// locale from ICU's locale data.
//
//   get_orientation("he")   // "right-to-left"
//
// Unknown tags are written left to right. Never throws.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::CPAN::Locales::DB::CharacterOrientation::Tiny {

std::string get_orientation(std::string_view tag);

}  // namespace Quorix::CPAN::Locales::DB::CharacterOrientation::Tiny
