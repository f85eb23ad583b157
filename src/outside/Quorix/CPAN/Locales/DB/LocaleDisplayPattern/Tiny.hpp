// Quorix::CPAN::Locales::DB::LocaleDisplayPattern::Tiny (stand-in): how a locale shows a
// language with its qualifier, "{0} ({1})" in most languages, from ICU's locale data.
//
//   get_locale_display_pattern("ja")   // "{0}（{1}）"
//
// An unknown tag gets the pattern of the root locale. Never throws.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::CPAN::Locales::DB::LocaleDisplayPattern::Tiny {

inline constexpr std::string_view DEFAULT_PATTERN = "{0} ({1})";

std::string get_locale_display_pattern(std::string_view tag);

}  // namespace Quorix::CPAN::Locales::DB::LocaleDisplayPattern::Tiny
